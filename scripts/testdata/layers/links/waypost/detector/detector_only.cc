// The detector's side of the planted upward call (see ../core/uses_detector.cc).
namespace waypost {
int DetectorOnly() { return 1; }
}  // namespace waypost
