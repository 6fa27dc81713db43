#include <gtest/gtest.h>
#include "zor40/zor40.h"
TEST(Blob, Placeholder) {}
