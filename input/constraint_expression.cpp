/*
 * Turns a constraint expression into at most two signed, weighted point numbers and sums the
 * matching values. A cursor walks the text once, left to right, and each term is range-checked as
 * soon as it is read. Parsing is separate from evaluation, so one checked result can be evaluated
 * on many value arrays without reading the text again.
 */
#include "input/constraint_expression.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

namespace zor {

bool parseDecimalReal(std::string_view item, double& value) {
  bool negative = false;
  // std::from_chars takes no leading "+", so the sign is removed here; the next check then refuses
  // a second sign, as in "+-5", along with "inf" and "nan".
  if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
    negative = item.front() == '-';
    item.remove_prefix(1);
  }
  if (item.empty() ||
      !(std::isdigit(static_cast<unsigned char>(item.front())) || item.front() == '.'))
    return false;
  const auto result =
      std::from_chars(item.data(), item.data() + item.size(), value, std::chars_format::general);
  // Requiring the whole item to be used refuses "0x10", where reading stops after the 0. In that
  // case value has already been overwritten, although the result is false.
  if (result.ec != std::errc() || result.ptr != item.data() + item.size()) return false;
  if (negative) value = -value;
  return true;
}

namespace {

class ExpressionCursor {
 public:
  explicit ExpressionCursor(std::string_view text) : text_(text) {}
  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool atEnd() const { return at_ >= text_.size(); }
  bool take(std::string_view token) {
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  // The longest run of characters that can make up a number.
  std::string_view numberRun(bool decimal) {
    const size_t start = at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      const bool digit = c >= '0' && c <= '9';
      // A sign inside the run counts only straight after an e, so "2e-3" is one run while "2-3"
      // ends at "2".
      const bool exponentSign =
          (c == '+' || c == '-') && at_ > start && (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E');
      if (!(digit || (decimal && (c == '.' || c == 'e' || c == 'E' || exponentSign)))) break;
      ++at_;
    }
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// One term "k" or "k^c"; false on bad syntax.
bool parseTerm(ExpressionCursor& cursor, ConstraintTerm& term, long long& point) {
  cursor.skipSpace();
  std::string_view digits = cursor.numberRun(false);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), point);
  // A number too large for long long also ends here, as bad syntax and not as a point out of
  // range.
  if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size())
    return false;
  cursor.skipSpace();
  term.factor = 1;
  if (cursor.take("^")) {
    cursor.skipSpace();
    if (!parseDecimalReal(cursor.numberRun(true), term.factor)) return false;
    cursor.skipSpace();
  }
  return true;
}

}  // namespace

ConstraintStatus parseConstraint(std::string_view expression, int valueCount,
                                 ParsedConstraint& parsed, int& badPoint) {
  ExpressionCursor cursor(expression);
  parsed = ParsedConstraint();
  cursor.skipSpace();
  if (cursor.atEnd()) return ConstraintStatus::ok;
  for (;;) {
    ConstraintTerm term;
    long long point = 0;
    if (!parseTerm(cursor, term, point)) return ConstraintStatus::badSyntax;
    // With valueCount 3, the points -3 to 3 pass and 4 is refused. This bound is what keeps the
    // indexing in evaluateParsed inside the array.
    if (point > valueCount || point < -static_cast<long long>(valueCount)) {
      badPoint = static_cast<int>(std::clamp<long long>(point, INT_MIN, INT_MAX));
      return ConstraintStatus::pointOutOfRange;
    }
    term.point = static_cast<int>(point);
    parsed.terms[parsed.termCount++] = term;
    if (cursor.atEnd()) return ConstraintStatus::ok;
    // The count is tested first, so a third term can never be written past the two-element array.
    // After "&&" a term must follow, so "1&&" is bad syntax.
    if (parsed.termCount == 2 || !cursor.take("&&")) return ConstraintStatus::badSyntax;
  }
}

// Has no bounds check: values needs at least the valueCount entries given to parseConstraint. For
// "3^0.5&&-1" on {2, 4, 6} the sum is 0.5·6 − 2 = 1.
double evaluateParsed(const ParsedConstraint& parsed, const double* values) {
  double sum = 0;
  for (int k = 0; k < parsed.termCount; ++k) {
    const ConstraintTerm& term = parsed.terms[k];
    if (term.point > 0) sum += term.factor * values[term.point - 1];
    if (term.point < 0) sum -= term.factor * values[-term.point - 1];
  }
  return sum;
}

ConstraintValue evaluateConstraint(std::string_view expression, const double* values,
                                   int valueCount) {
  ConstraintValue result;
  ParsedConstraint parsed;
  result.status = parseConstraint(expression, valueCount, parsed, result.point);
  if (result.status == ConstraintStatus::ok) result.value = evaluateParsed(parsed, values);
  return result;
}

}  // namespace zor
