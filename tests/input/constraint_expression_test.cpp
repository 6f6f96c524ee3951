/*
 * Runs a table of constraint expressions through evaluateConstraint against thirteen point values.
 * A good expression is one point term, two joined by &&, or nothing at all; a term takes an
 * optional sign and an optional ^ coefficient, and the result is the signed, weighted sum. The
 * other rows pin down which status a bad expression gets.
 */
#include "input/constraint_expression.h"

#include <gtest/gtest.h>

#include <array>

namespace zor {
namespace {

TEST(EvaluateConstraint, TermsCoefficientsAndErrors) {
  std::array<double, 13> v{};
  // The values all differ and none is zero, so a term that picks a wrong point changes the sum.
  // Points count from 1: 3^2.5 takes v[2] = 5.5 and gives 13.75.
  for (int k = 0; k < 13; ++k) v[k] = 1.5 + k * k;
  struct Case {
    const char* expression;
    ConstraintStatus status;
    double value;
    int point;
  };
  const Case cases[] = {
      {"12^0.5&&-13^0.5", ConstraintStatus::ok, 0.5 * v[11] - 0.5 * v[12], 0},
      {"0", ConstraintStatus::ok, 0, 0},
      {"-4", ConstraintStatus::ok, -v[3], 0},
      {"+7", ConstraintStatus::ok, v[6], 0},
      {"3^2.5", ConstraintStatus::ok, 2.5 * v[2], 0},
      {"3^-1e-1", ConstraintStatus::ok, -0.1 * v[2], 0},
      {"1&&2", ConstraintStatus::ok, v[0] + v[1], 0},
      {" 5 ^ .5 && 0 ", ConstraintStatus::ok, 0.5 * v[4], 0},
      {"", ConstraintStatus::ok, 0, 0},
      {"13", ConstraintStatus::ok, v[12], 0},
      {"14", ConstraintStatus::pointOutOfRange, 0, 14},
      {"-14^2", ConstraintStatus::pointOutOfRange, 0, -14},
      {"1&&99", ConstraintStatus::pointOutOfRange, 0, 99},
      {"99999999999", ConstraintStatus::pointOutOfRange, 0, 2147483647},
      {"x", ConstraintStatus::badSyntax, 0, 0},
      {"1&2", ConstraintStatus::badSyntax, 0, 0},
      {"1&&2&&3", ConstraintStatus::badSyntax, 0, 0},
      {"&&1", ConstraintStatus::badSyntax, 0, 0},
      {"1&&", ConstraintStatus::badSyntax, 0, 0},
      {"^2", ConstraintStatus::badSyntax, 0, 0},
      {"2^", ConstraintStatus::badSyntax, 0, 0},
      {"2^x", ConstraintStatus::badSyntax, 0, 0},
      {"2^inf", ConstraintStatus::badSyntax, 0, 0},
      {"2^0.5.5", ConstraintStatus::badSyntax, 0, 0},
      {"1.5", ConstraintStatus::badSyntax, 0, 0},
      {"1 2", ConstraintStatus::badSyntax, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const ConstraintValue result = evaluateConstraint(c.expression, v.data(), 13);
    EXPECT_EQ(result.status, c.status);
    if (c.status == ConstraintStatus::ok) {
      EXPECT_DOUBLE_EQ(result.value, c.value);
    }
    // The reported point keeps its sign, -14 for -14^2, and a number too big for an int comes back
    // as 2147483647.
    if (c.status == ConstraintStatus::pointOutOfRange) {
      EXPECT_EQ(result.point, c.point);
    }
  }
}

}  // namespace
}  // namespace zor
