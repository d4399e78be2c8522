/*
 * Proves that the library defining placeholder() links into the test program.
 */
#include <gtest/gtest.h>
namespace tw::config { int placeholder(); }
TEST(Smoke, Links) { EXPECT_EQ(tw::config::placeholder(), 0); }
