// A test may include from anywhere.
#include "waypost/pac/engine.h"
