#include "dk/runner.h"
