// Includes from the layer above: the check must name this line.
#include "waypost/pac/engine.h"
