// Planted upward call: a core file that calls a function only the detector
// folder defines. The layer link check must name it; an include check cannot
// see it, since the declaration below needs no include.
namespace waypost {
int DetectorOnly();
int CoreCallsUp() { return DetectorOnly(); }
}  // namespace waypost
