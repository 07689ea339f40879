// Test programs see the SDK's simulated cameras unless they choose otherwise
// (the GigE tests choose real ones): no Aravis discovery for tests that do not
// need one. Children they start inherit the choice.
#include <cstdlib>

namespace {

const bool chosen = [] { return setenv("QZCAM_CAMERAS", "simulated", 0) == 0; }();

}  // namespace
