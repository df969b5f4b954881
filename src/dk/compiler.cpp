#include "dk/compiler.h"
