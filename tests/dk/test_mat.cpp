#include <gtest/gtest.h>
#include "dk/mat.h"
TEST(Mat, Placeholder) { SUCCEED(); }
