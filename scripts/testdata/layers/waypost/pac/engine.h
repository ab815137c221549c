// Includes from below: allowed.
#include "waypost/core/detector.h"
