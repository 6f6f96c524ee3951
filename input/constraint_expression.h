#pragma once
// The constraint expressions of a structure's constraint file: how a node's displacement
// follows from the values of the measured points.

#include <array>
#include <string_view>

namespace zor {

enum class ConstraintStatus { ok, badSyntax, pointOutOfRange };

struct ConstraintValue {
  ConstraintStatus status = ConstraintStatus::ok;
  double value = 0;
  int point = 0;  // the offending point number when status is pointOutOfRange
};

// A constraint expression on the per-point values v (v[k − 1] belongs to point number k):
// a term is a signed integer k, optionally followed by "^" and a decimal factor c (default
// 1), worth c·v[k − 1] for k ≥ 1, −c·v[−k − 1] for k ≤ −1 and 0 for k = 0; an expression is
// one term or two terms joined by "&&" (their sum). An empty expression is 0. Point numbers
// beyond valueCount give pointOutOfRange, anything else outside this form badSyntax.
ConstraintValue evaluateConstraint(std::string_view expression, const double* values,
                                   int valueCount);

struct ConstraintTerm {
  int point = 0;  // signed point number; 0 contributes nothing
  double factor = 1;
};

// A constraint expression checked once, evaluated for every mode.
struct ParsedConstraint {
  int termCount = 0;
  std::array<ConstraintTerm, 2> terms{};
};

// Checks expression once: ok with parsed filled in, badSyntax, or pointOutOfRange with the
// offending point number in badPoint.
ConstraintStatus parseConstraint(std::string_view expression, int valueCount,
                                 ParsedConstraint& parsed, int& badPoint);

// The value of a checked expression on the per-point values (v[k − 1] belongs to point k).
double evaluateParsed(const ParsedConstraint& parsed, const double* values);

// A decimal number with optional sign, point and exponent; "inf", "nan" and hexadecimal
// forms are refused.
bool parseDecimalReal(std::string_view item, double& value);

}  // namespace zor
