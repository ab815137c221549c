set(WAYPOST_LAYERS
  "core"
  "pac")
