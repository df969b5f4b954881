#include "dk/ac.h"
