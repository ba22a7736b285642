#include "values/question_value.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numeric>

namespace qinghe {

namespace {

// The exact arithmetic. A number of the question's field is a polynomial in t,
// the question's one trigonometric value, whose coefficients are sums of whole
// multiples of square roots of distinct square-free numbers: entries
// coefficient · √radicand · t^degree. A value is a quotient of two such
// polynomials, never reduced by rationalising: its zero test needs only the
// numerator, and the numerator is zero exactly when every entry is, because the
// square roots of distinct square-free numbers are linearly independent over
// the rationals and t lies outside every field of square roots (transcendental
// in radians, and in degrees wherever it is not taken exactly).

__extension__ typedef __int128 Wide;

// Coefficients and radicands stay within ±2^62, so that the product of two
// fits a Wide many times over and a sum of such products can be checked
// before it could overflow.
constexpr std::int64_t LIMIT = std::int64_t{1} << 62;
constexpr Wide WIDE_LIMIT = Wide{1} << 124;
constexpr std::size_t MAX_ENTRIES = 16;

struct Entry {
  int degree;
  std::int64_t radicand;
  std::int64_t coefficient;
};

bool before(const Entry& a, int degree, std::int64_t radicand) {
  return a.degree != degree ? a.degree < degree : a.radicand < radicand;
}

bool fits(Wide value, Wide limit) { return value <= limit && value >= -limit; }

// A polynomial: its nonzero entries sorted by degree, then radicand. `ok` is
// false once an operation on it left the exact range.
struct Poly {
  std::array<Entry, MAX_ENTRIES> entries{};
  std::size_t size = 0;

  bool isZero() const { return size == 0; }

  std::int64_t coefficientAt(int degree, std::int64_t radicand) const {
    for (std::size_t i = 0; i < size; ++i) {
      if (entries[i].degree == degree && entries[i].radicand == radicand) return entries[i].coefficient;
    }
    return 0;
  }

  // Adds `amount` to the entry of (degree, radicand); false when the sum or the
  // number of entries leaves the range.
  bool add(int degree, std::int64_t radicand, Wide amount) {
    std::size_t i = 0;
    while (i < size && before(entries[i], degree, radicand)) ++i;
    if (i < size && entries[i].degree == degree && entries[i].radicand == radicand) {
      const Wide sum = Wide{entries[i].coefficient} + amount;
      if (!fits(sum, LIMIT)) return false;
      if (sum == 0) {
        for (std::size_t j = i; j + 1 < size; ++j) entries[j] = entries[j + 1];
        --size;
      } else {
        entries[i].coefficient = static_cast<std::int64_t>(sum);
      }
      return true;
    }
    if (amount == 0) return true;
    if (!fits(amount, LIMIT) || size == MAX_ENTRIES) return false;
    for (std::size_t j = size; j > i; --j) entries[j] = entries[j - 1];
    entries[i] = Entry{degree, radicand, static_cast<std::int64_t>(amount)};
    ++size;
    return true;
  }

  bool operator==(const Poly& other) const {
    if (size != other.size) return false;
    for (std::size_t i = 0; i < size; ++i) {
      const Entry& a = entries[i];
      const Entry& b = other.entries[i];
      if (a.degree != b.degree || a.radicand != b.radicand || a.coefficient != b.coefficient) return false;
    }
    return true;
  }
};

Poly constantPoly(std::int64_t value) {
  Poly p;
  p.add(0, 1, value);
  return p;
}

// a + sign · b.
bool addPolys(const Poly& a, const Poly& b, int sign, Poly& out) {
  out = a;
  for (std::size_t i = 0; i < b.size; ++i) {
    if (!out.add(b.entries[i].degree, b.entries[i].radicand, Wide{sign} * b.entries[i].coefficient)) return false;
  }
  return true;
}

// a · b, with √r · √s = g · √(r/g · s/g) for g = gcd(r, s), which is again
// square-free.
bool multiplyPolys(const Poly& a, const Poly& b, Poly& out) {
  out = Poly{};
  for (std::size_t i = 0; i < a.size; ++i) {
    for (std::size_t j = 0; j < b.size; ++j) {
      const Entry& x = a.entries[i];
      const Entry& y = b.entries[j];
      const std::int64_t g = std::gcd(x.radicand, y.radicand);
      const Wide radicand = Wide{x.radicand / g} * (y.radicand / g);
      if (!fits(radicand, LIMIT)) return false;
      Wide product = Wide{x.coefficient} * y.coefficient;
      if (!fits(product, WIDE_LIMIT / g)) return false;
      product *= g;
      if (!out.add(x.degree + y.degree, static_cast<std::int64_t>(radicand), product)) return false;
    }
  }
  return true;
}

// A value known exactly: numerator / denominator, the denominator never zero.
struct Exact {
  Poly numerator;
  Poly denominator;
};

// Divides both polynomials by the greatest common divisor of all their
// coefficients and makes the denominator's first coefficient positive, so that
// the numbers stay small and a whole denominator is in lowest terms.
void normalise(Exact& value) {
  std::int64_t divisor = 0;
  for (const Poly* p : {&value.numerator, &value.denominator}) {
    for (std::size_t i = 0; i < p->size; ++i) divisor = std::gcd(divisor, p->entries[i].coefficient);
  }
  if (value.denominator.entries[0].coefficient < 0) divisor = -divisor;
  if (divisor == 1) return;
  for (Poly* p : {&value.numerator, &value.denominator}) {
    for (std::size_t i = 0; i < p->size; ++i) p->entries[i].coefficient /= divisor;
  }
}

bool addExact(const Exact& a, const Exact& b, int sign, Exact& out) {
  if (a.denominator == b.denominator) {
    out.denominator = a.denominator;
    if (!addPolys(a.numerator, b.numerator, sign, out.numerator)) return false;
  } else {
    Poly left;
    Poly right;
    if (!multiplyPolys(a.numerator, b.denominator, left) || !multiplyPolys(b.numerator, a.denominator, right) ||
        !addPolys(left, right, sign, out.numerator) || !multiplyPolys(a.denominator, b.denominator, out.denominator)) {
      return false;
    }
  }
  normalise(out);
  return true;
}

bool multiplyExact(const Exact& a, const Exact& b, Exact& out) {
  if (!multiplyPolys(a.numerator, b.numerator, out.numerator) ||
      !multiplyPolys(a.denominator, b.denominator, out.denominator)) {
    return false;
  }
  normalise(out);
  return true;
}

// Requires b's numerator to be nonzero.
bool divideExact(const Exact& a, const Exact& b, Exact& out) {
  if (!multiplyPolys(a.numerator, b.denominator, out.numerator) ||
      !multiplyPolys(a.denominator, b.numerator, out.denominator)) {
    return false;
  }
  normalise(out);
  return true;
}

// The value as a fraction when it is rational. It is exactly when the
// numerator is q times the denominator, entry by entry; q is then the ratio
// at the denominator's first entry.
bool asFraction(const Exact& value, std::int64_t& numerator, std::int64_t& denominator) {
  const Entry& first = value.denominator.entries[0];
  const std::int64_t n = value.numerator.coefficientAt(first.degree, first.radicand);
  const std::int64_t d = first.coefficient;
  // With q nonzero every entry of the denominator has its match in the
  // numerator, and equal sizes leave the numerator no other entry.
  if (n == 0 || value.numerator.size != value.denominator.size) return false;
  for (std::size_t i = 0; i < value.denominator.size; ++i) {
    const Entry& e = value.denominator.entries[i];
    if (Wide{value.numerator.coefficientAt(e.degree, e.radicand)} * d != Wide{e.coefficient} * n) return false;
  }
  const std::int64_t common = std::gcd(n, d);
  numerator = n / common;
  denominator = d / common;
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  return true;
}

long double approximate(const Poly& p, long double t) {
  long double sum = 0;
  for (std::size_t i = 0; i < p.size; ++i) {
    const Entry& e = p.entries[i];
    long double term = static_cast<long double>(e.coefficient) * std::sqrt(static_cast<long double>(e.radicand));
    for (int k = 0; k < e.degree; ++k) term *= t;
    sum += term;
  }
  return sum;
}

// A value during evaluation: exact while in range, and always approximately,
// for when it is not.
struct Value {
  bool exact = true;
  Exact value;
  long double approximation = 0;
};

// --- Terms -----------------------------------------------------------------

constexpr int MAX_DIGITS = 6;

// √n as k · √s with s square-free.
void splitSquareRoot(std::int64_t n, std::int64_t& outside, std::int64_t& inside) {
  outside = 1;
  inside = 1;
  for (std::int64_t p = 2; p * p <= n; ++p) {
    while (n % (p * p) == 0) {
      outside *= p;
      n /= p * p;
    }
    if (n % p == 0) {
      inside *= p;
      n /= p;
    }
  }
  inside *= n;
}

// 4 · cos(a°) for the angles from 0 to 90 whose cosine lies in a field of
// square roots; false for the others.
bool fourTimesCosineUpToRightAngle(int a, Poly& out) {
  out = Poly{};
  switch (a) {
    case 0: out.add(0, 1, 4); return true;
    case 15:
      out.add(0, 2, 1);
      out.add(0, 6, 1);
      return true;
    case 30: out.add(0, 3, 2); return true;
    case 36:
      out.add(0, 1, 1);
      out.add(0, 5, 1);
      return true;
    case 45: out.add(0, 2, 2); return true;
    case 60: out.add(0, 1, 2); return true;
    case 72:
      out.add(0, 1, -1);
      out.add(0, 5, 1);
      return true;
    case 75:
      out.add(0, 2, -1);
      out.add(0, 6, 1);
      return true;
    case 90: return true;
    default: return false;
  }
}

// 4 · cos(n°) where it lies in a field of square roots: at multiples of 15°
// and of 36°. At any other whole angle the cosine's field has a Galois group
// that is not a product of groups of order two, so it lies in no field of
// square roots.
bool fourTimesCosine(long long degrees, Poly& out) {
  int a = static_cast<int>(((degrees % 360) + 360) % 360);
  if (a > 180) a = 360 - a;
  int sign = 1;
  if (a > 90) {
    a = 180 - a;
    sign = -1;
  }
  if (!fourTimesCosineUpToRightAngle(a, out)) return false;
  for (std::size_t i = 0; i < out.size; ++i) out.entries[i].coefficient *= sign;
  return true;
}

enum class Function { Sine, Cosine, Tangent };

// Outcome of a trigonometric term.
enum class TrigForm { Exact, Transcendent, NoValue };

// The exact value of a trigonometric term where it has one in a field of
// square roots; Transcendent when the value is taken as the one t of the
// question; NoValue for tan at a right angle.
TrigForm trigonometricTerm(Function function, long long number, AngleUnit unit, Exact& out) {
  // In radians only the angle 0 has a value in a field of square roots; it is
  // the same as 0°.
  if (unit == AngleUnit::Radians && number != 0) return TrigForm::Transcendent;
  Poly sine;
  Poly cosine;
  const bool sineExact = fourTimesCosine(90 - number, sine);
  const bool cosineExact = fourTimesCosine(number, cosine);
  switch (function) {
    case Function::Sine:
      if (!sineExact) return TrigForm::Transcendent;
      out = Exact{sine, constantPoly(4)};
      break;
    case Function::Cosine:
      if (!cosineExact) return TrigForm::Transcendent;
      out = Exact{cosine, constantPoly(4)};
      break;
    case Function::Tangent:
      if (cosineExact && cosine.isZero()) return TrigForm::NoValue;
      // tan is in a field of square roots exactly where both sin and cos are:
      // at multiples of 15°.
      if (!sineExact || !cosineExact) return TrigForm::Transcendent;
      out = Exact{sine, cosine};
      break;
  }
  normalise(out);
  return TrigForm::Exact;
}

long double trigonometricApproximation(Function function, long long number, AngleUnit unit) {
  long double angle = static_cast<long double>(number);
  if (unit == AngleUnit::Degrees) {
    angle = static_cast<long double>(number % 360) * 3.14159265358979323846264338327950288L / 180;
  }
  switch (function) {
    case Function::Sine: return std::sin(angle);
    case Function::Cosine: return std::cos(angle);
    case Function::Tangent: break;
  }
  return std::tan(angle);
}

// --- Parsing and evaluation -------------------------------------------------

constexpr std::string_view SQUARE = "²";
constexpr std::string_view ROOT = "√";

// Sum of products, left to right: `sum` holds the terms already closed by a
// + or -, `product` the one being multiplied or divided.
struct Chain {
  bool started = false;
  bool hasSum = false;
  int pendingSign = 1;
  Value sum;
  Value product;
};

class Evaluator {
 public:
  explicit Evaluator(std::string_view text, AngleUnit unit) : text_(text), unit_(unit) {}

  // False when the text is not of question form.
  bool run();

  bool divisionByZero() const { return divisionByZero_; }
  bool wholeSteps() const { return wholeSteps_; }
  bool noValue() const { return noValue_; }
  const Value& result() const { return result_; }
  long double t() const { return t_; }

 private:
  bool consume(std::string_view prefix) {
    if (text_.substr(at_, prefix.size()) != prefix) return false;
    at_ += prefix.size();
    return true;
  }
  bool readNumber(long long& number);
  bool readTerm(Value& term);
  bool readTermAndNote(Value& term) {
    if (!readTerm(term)) return false;
    if (!noValue_) noteStep(term);
    return true;
  }

  bool stopped() const { return divisionByZero_ || noValue_; }
  void feed(Chain& chain, char op, const Value& operand);
  Value finish(Chain& chain);
  void combine(Value& left, char op, const Value& right);

  std::string_view text_;
  AngleUnit unit_;
  std::size_t at_ = 0;
  bool hasTrigonometry_ = false;
  long double t_ = 0;
  bool divisionByZero_ = false;
  bool noValue_ = false;
  bool wholeSteps_ = true;
  Value result_;

  void noteStep(const Value& value);
};

bool Evaluator::readNumber(long long& number) {
  const std::size_t start = at_;
  number = 0;
  while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
    if (at_ - start == MAX_DIGITS) return false;
    number = number * 10 + (text_[at_] - '0');
    ++at_;
  }
  const std::size_t digits = at_ - start;
  return digits > 0 && !(digits > 1 && text_[start] == '0');
}

bool Evaluator::readTerm(Value& term) {
  term = Value{};
  term.value.denominator = constantPoly(1);
  long long number = 0;
  Function function{};
  if (consume("sin(")) {
    function = Function::Sine;
  } else if (consume("cos(")) {
    function = Function::Cosine;
  } else if (consume("tan(")) {
    function = Function::Tangent;
  } else if (consume(ROOT)) {
    if (!readNumber(number)) return false;
    std::int64_t outside = 0;
    std::int64_t inside = 0;
    splitSquareRoot(number, outside, inside);
    if (number != 0) term.value.numerator.add(0, inside, outside);
    term.approximation = std::sqrt(static_cast<long double>(number));
    return true;
  } else {
    if (!readNumber(number)) return false;
    if (consume(SQUARE)) number *= number;
    term.value.numerator.add(0, 1, number);
    term.approximation = static_cast<long double>(number);
    return true;
  }

  if (!readNumber(number) || !consume(")")) return false;
  // A second trigonometric value would be tied to the first (sin² + cos² = 1,
  // the angle-sum rules), which the field of one free t cannot express.
  if (hasTrigonometry_) return false;
  hasTrigonometry_ = true;
  switch (trigonometricTerm(function, number, unit_, term.value)) {
    case TrigForm::Exact:
      term.approximation = approximate(term.value.numerator, 0) / approximate(term.value.denominator, 0);
      break;
    case TrigForm::Transcendent:
      t_ = trigonometricApproximation(function, number, unit_);
      term.value.numerator = Poly{};
      term.value.numerator.add(1, 1, 1);
      term.approximation = t_;
      break;
    case TrigForm::NoValue: noValue_ = true; break;
  }
  return true;
}

// A step that is not a whole number >= 0, or not known exactly, ends the
// question's whole steps.
void Evaluator::noteStep(const Value& value) {
  if (!wholeSteps_) return;
  if (!value.exact) {
    wholeSteps_ = false;
    return;
  }
  if (value.value.numerator.isZero()) return;
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
  if (!asFraction(value.value, numerator, denominator) || denominator != 1 || numerator < 0) wholeSteps_ = false;
}

void Evaluator::combine(Value& left, char op, const Value& right) {
  const long double a = left.approximation;
  const long double b = right.approximation;
  left.approximation = op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b;
  if (!left.exact || !right.exact) {
    left.exact = false;
    return;
  }
  Exact out;
  bool inRange = false;
  switch (op) {
    case '+': inRange = addExact(left.value, right.value, 1, out); break;
    case '-': inRange = addExact(left.value, right.value, -1, out); break;
    case '*': inRange = multiplyExact(left.value, right.value, out); break;
    default: inRange = divideExact(left.value, right.value, out); break;
  }
  left.exact = inRange;
  if (inRange) left.value = out;
  noteStep(left);
}

void Evaluator::feed(Chain& chain, char op, const Value& operand) {
  if (stopped()) return;
  if (!chain.started) {
    chain.started = true;
    chain.product = operand;
    return;
  }
  if (op == '*' || op == '/') {
    if (op == '/' && operand.exact && operand.value.numerator.isZero()) {
      divisionByZero_ = true;
      return;
    }
    combine(chain.product, op, operand);
    return;
  }
  if (chain.hasSum) {
    combine(chain.sum, chain.pendingSign > 0 ? '+' : '-', chain.product);
  } else {
    chain.sum = chain.product;
    chain.hasSum = true;
  }
  chain.pendingSign = op == '+' ? 1 : -1;
  chain.product = operand;
}

Value Evaluator::finish(Chain& chain) {
  if (stopped()) return Value{};
  if (!chain.hasSum) return chain.product;
  combine(chain.sum, chain.pendingSign > 0 ? '+' : '-', chain.product);
  return chain.sum;
}

bool Evaluator::run() {
  Chain outer;
  Chain inner;
  bool opened = false;
  bool closed = false;
  char outerOp = 0;  // the operator before the bracket pair
  char op = 0;
  while (true) {
    bool opensHere = false;
    if (consume("(")) {
      if (opened) return false;
      opened = opensHere = true;
      outerOp = op;
    }
    Value term;
    if (!readTermAndNote(term)) return false;
    const bool inside = opened && !closed;
    feed(inside ? inner : outer, opensHere ? 0 : op, term);
    if (consume(")")) {
      if (!inside) return false;
      closed = true;
      const Value group = finish(inner);
      feed(outer, outerOp, group);
    }
    if (at_ == text_.size()) break;
    if (text_.size() - at_ < 4 || text_[at_] != ' ' || text_[at_ + 2] != ' ') return false;
    op = text_[at_ + 1];
    if (op != '+' && op != '-' && op != '*' && op != '/') return false;
    at_ += 3;
  }
  if (opened != closed) return false;
  result_ = finish(outer);
  return true;
}

// False when no divisor of the text can be zero in radians, which spares the
// exact evaluation most questions. Only the operand right after a " / " can be
// a zero divisor. A single term is zero only when its number is 0 (0, 0², √0,
// sin(0), tan(0); cos is never zero in radians, and a number has no leading
// zero), while a bracket pair may be zero whatever its terms. Whatever else
// follows a '/' is left to the evaluation.
bool mayHaveAZeroDivisor(std::string_view text) {
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos; slash = text.find('/', slash + 1)) {
    std::string_view divisor = text.substr(slash + 1);
    if (!divisor.starts_with(' ')) return true;
    divisor.remove_prefix(1);
    if (divisor.starts_with("cos(")) continue;
    for (const std::string_view function : {ROOT, std::string_view("sin("), std::string_view("tan(")}) {
      if (divisor.starts_with(function)) {
        divisor.remove_prefix(function.size());
        break;
      }
    }
    if (divisor.empty() || divisor[0] < '1' || divisor[0] > '9') return true;
  }
  return false;
}

}  // namespace

namespace {

std::string twoDecimalsOf(long double value) {
  const int length = std::snprintf(nullptr, 0, "%.2Lf", value);
  std::string digits(static_cast<std::size_t>(length), '\0');
  std::snprintf(digits.data(), digits.size() + 1, "%.2Lf", value);
  // A small negative value rounds to "-0.00"; no sign on zero.
  if (digits == "-0.00") digits = "0.00";
  return digits;
}

}  // namespace

std::optional<QuestionValue> evaluateQuestion(std::string_view questionText, AngleUnit unit) {
  Evaluator evaluator(questionText, unit);
  if (!evaluator.run()) return std::nullopt;
  QuestionValue value;
  if (evaluator.noValue()) {
    value.kind = ValueKind::Undefined;
    return value;
  }
  if (evaluator.divisionByZero()) {
    value.kind = ValueKind::DivisionByZero;
    return value;
  }
  const Value& result = evaluator.result();
  value.wholeSteps = evaluator.wholeSteps();
  if (!result.exact) {
    if (!std::isfinite(result.approximation)) return std::nullopt;
    value.kind = ValueKind::Irrational;
    value.approximation = static_cast<double>(result.approximation);
    value.twoDecimals = twoDecimalsOf(result.approximation);
    return value;
  }
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
  if (result.value.numerator.isZero() || asFraction(result.value, numerator, denominator)) {
    value.kind = denominator == 1 ? ValueKind::Integer : ValueKind::Fraction;
    value.numerator = numerator;
    value.denominator = denominator;
    const long double approximation = static_cast<long double>(numerator) / denominator;
    value.approximation = static_cast<double>(approximation);
    value.twoDecimals = twoDecimalsOf(approximation);
    return value;
  }
  value.kind = ValueKind::Irrational;
  const long double approximation =
      approximate(result.value.numerator, evaluator.t()) / approximate(result.value.denominator, evaluator.t());
  value.approximation = static_cast<double>(approximation);
  value.twoDecimals = twoDecimalsOf(approximation);
  return value;
}

int compareMagnitude(const QuestionValue& value, std::uint64_t limit) {
  if (value.kind == ValueKind::Integer || value.kind == ValueKind::Fraction) {
    const boost::multiprecision::cpp_int magnitude = abs(value.numerator);
    const boost::multiprecision::cpp_int scaled = value.denominator * limit;
    return magnitude < scaled ? -1 : magnitude == scaled ? 0 : 1;
  }
  return std::fabs(value.approximation) < static_cast<double>(limit) ? -1 : 1;
}

bool dividesByZero(std::string_view questionText) {
  if (!mayHaveAZeroDivisor(questionText)) return false;
  Evaluator evaluator(questionText, AngleUnit::Radians);
  return evaluator.run() && evaluator.divisionByZero();
}

std::string answerText(const QuestionValue& value) {
  switch (value.kind) {
    case ValueKind::Integer: return value.numerator.str();
    case ValueKind::Fraction: return value.numerator.str() + "/" + value.denominator.str();
    case ValueKind::Irrational:
      return (value.exactForm.empty() ? std::string() : value.exactForm + " ") + "≈ " + value.twoDecimals;
    case ValueKind::DivisionByZero: return "无意义（除数为0）";
    case ValueKind::Undefined: break;
  }
  return "无意义（正切不存在）";
}

}  // namespace qinghe
