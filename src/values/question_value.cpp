#include "values/question_value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/math/constants/constants.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

namespace qinghe {

namespace {

using boost::multiprecision::cpp_int;

// The exact arithmetic. A number of the question's field is a polynomial in t,
// the question's one trigonometric value, whose coefficients are sums of whole
// multiples of square roots of distinct square-free numbers: entries
// coefficient · √radicand · t^degree. A value is a quotient of two such
// polynomials, never reduced by rationalising: its zero test needs only the
// numerator, and the numerator is zero exactly when every entry is, because the
// square roots of distinct square-free numbers are linearly independent over
// the rationals and t lies outside every field of square roots (transcendental
// in radians, and in degrees wherever it is not taken exactly).
//
// The arithmetic comes in two widths. The small one keeps coefficients and
// radicands within ±2^62 and at most 16 entries in a fixed array, which holds
// every value of the generators' questions without an allocation; an
// operation that would leave that range fails, and the question is evaluated
// again in the big one, whose whole numbers (cpp_int) and entries have no
// bound.

__extension__ typedef __int128 Wide;

struct SmallNumbers {
  using Int = std::int64_t;
  using Sum = Wide;  // a product or sum of two Ints, before it is checked
  static constexpr std::size_t MAX_ENTRIES = 16;
  // Coefficients and radicands stay within ±2^62, so that the product of two
  // fits a Wide many times over and a sum of such products can be checked
  // before it could overflow.
  static constexpr Wide LIMIT = Wide{1} << 62;
  static constexpr Wide PRODUCT_LIMIT = Wide{1} << 124;
  static bool fits(Sum value) { return value <= LIMIT && value >= -LIMIT; }
  static bool productFits(Sum value, Int factor) {
    return value <= PRODUCT_LIMIT / factor && value >= -(PRODUCT_LIMIT / factor);
  }
  static Int narrow(Sum value) { return static_cast<Int>(value); }
  static Int gcd(Int a, Int b) { return std::gcd(a, b); }
};

struct BigNumbers {
  using Int = cpp_int;
  using Sum = cpp_int;
  static bool fits(const Sum&) { return true; }
  static bool productFits(const Sum&, const Int&) { return true; }
  static const Int& narrow(const Sum& value) { return value; }
  static Int gcd(const Int& a, const Int& b) { return boost::multiprecision::gcd(a, b); }
};

template <class N>
struct Entry {
  int degree;
  typename N::Int radicand;
  typename N::Int coefficient;
  bool operator==(const Entry&) const = default;
};

// The entries of a polynomial: a fixed array for the small numbers, a vector
// for the big ones.
template <class N>
class Entries {
 public:
  std::size_t size() const { return items_.size(); }
  const Entry<N>& operator[](std::size_t i) const { return items_[i]; }
  Entry<N>& operator[](std::size_t i) { return items_[i]; }
  bool full() const { return false; }
  void insert(std::size_t i, Entry<N> entry) {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), std::move(entry));
  }
  void erase(std::size_t i) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i)); }
  void clear() { items_.clear(); }
  bool operator==(const Entries&) const = default;

 private:
  std::vector<Entry<N>> items_;
};

template <>
class Entries<SmallNumbers> {
 public:
  std::size_t size() const { return size_; }
  const Entry<SmallNumbers>& operator[](std::size_t i) const { return items_[i]; }
  Entry<SmallNumbers>& operator[](std::size_t i) { return items_[i]; }
  bool full() const { return size_ == SmallNumbers::MAX_ENTRIES; }
  void insert(std::size_t i, Entry<SmallNumbers> entry) {
    for (std::size_t j = size_; j > i; --j) items_[j] = items_[j - 1];
    items_[i] = entry;
    ++size_;
  }
  void erase(std::size_t i) {
    for (std::size_t j = i; j + 1 < size_; ++j) items_[j] = items_[j + 1];
    --size_;
  }
  void clear() { size_ = 0; }
  bool operator==(const Entries& other) const {
    return size_ == other.size_ && std::equal(items_.begin(), items_.begin() + size_, other.items_.begin());
  }

 private:
  std::array<Entry<SmallNumbers>, SmallNumbers::MAX_ENTRIES> items_{};
  std::size_t size_ = 0;
};

// A polynomial: its nonzero entries sorted by degree, then radicand.
template <class N>
struct Poly {
  using Int = typename N::Int;
  using Sum = typename N::Sum;
  Entries<N> entries;

  bool isZero() const { return entries.size() == 0; }

  Int coefficientAt(int degree, const Int& radicand) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].degree == degree && entries[i].radicand == radicand) return entries[i].coefficient;
    }
    return 0;
  }

  // Adds `amount` to the entry of (degree, radicand); false when the sum or the
  // number of entries leaves the range.
  bool add(int degree, const Int& radicand, const Sum& amount) {
    std::size_t i = 0;
    while (i < entries.size() &&
           (entries[i].degree != degree ? entries[i].degree < degree : entries[i].radicand < radicand)) {
      ++i;
    }
    if (i < entries.size() && entries[i].degree == degree && entries[i].radicand == radicand) {
      const Sum sum = Sum{entries[i].coefficient} + amount;
      if (!N::fits(sum)) return false;
      if (sum == 0) {
        entries.erase(i);
      } else {
        entries[i].coefficient = N::narrow(sum);
      }
      return true;
    }
    if (amount == 0) return true;
    if (!N::fits(amount) || entries.full()) return false;
    entries.insert(i, Entry<N>{degree, radicand, N::narrow(amount)});
    return true;
  }

  bool operator==(const Poly&) const = default;
};

template <class N>
Poly<N> constantPoly(std::int64_t value) {
  Poly<N> p;
  p.add(0, 1, value);
  return p;
}

// a + sign · b.
template <class N>
bool addPolys(const Poly<N>& a, const Poly<N>& b, int sign, Poly<N>& out) {
  out = a;
  for (std::size_t i = 0; i < b.entries.size(); ++i) {
    const Entry<N>& e = b.entries[i];
    if (!out.add(e.degree, e.radicand, typename N::Sum{e.coefficient} * sign)) return false;
  }
  return true;
}

// a · b, with √r · √s = g · √(r/g · s/g) for g = gcd(r, s), which is again
// square-free.
template <class N>
bool multiplyPolys(const Poly<N>& a, const Poly<N>& b, Poly<N>& out) {
  using Int = typename N::Int;
  using Sum = typename N::Sum;
  out = Poly<N>{};
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    for (std::size_t j = 0; j < b.entries.size(); ++j) {
      const Entry<N>& x = a.entries[i];
      const Entry<N>& y = b.entries[j];
      const Int g = N::gcd(x.radicand, y.radicand);
      const Sum radicand = Sum{x.radicand / g} * (y.radicand / g);
      if (!N::fits(radicand)) return false;
      Sum product = Sum{x.coefficient} * y.coefficient;
      if (!N::productFits(product, g)) return false;
      product *= g;
      if (!out.add(x.degree + y.degree, N::narrow(radicand), product)) return false;
    }
  }
  return true;
}

// A value known exactly: numerator / denominator, the denominator never zero.
template <class N>
struct Exact {
  Poly<N> numerator;
  Poly<N> denominator;
};

// Divides both polynomials by the greatest common divisor of all their
// coefficients and makes the denominator's first coefficient positive, so that
// the numbers stay small and a whole denominator is in lowest terms.
template <class N>
void normalise(Exact<N>& value) {
  typename N::Int divisor = 0;
  for (const Poly<N>* p : {&value.numerator, &value.denominator}) {
    for (std::size_t i = 0; i < p->entries.size(); ++i) divisor = N::gcd(divisor, p->entries[i].coefficient);
  }
  if (value.denominator.entries[0].coefficient < 0) divisor = -divisor;
  if (divisor == 1) return;
  for (Poly<N>* p : {&value.numerator, &value.denominator}) {
    for (std::size_t i = 0; i < p->entries.size(); ++i) p->entries[i].coefficient /= divisor;
  }
}

template <class N>
bool addExact(const Exact<N>& a, const Exact<N>& b, int sign, Exact<N>& out) {
  if (a.denominator == b.denominator) {
    out.denominator = a.denominator;
    if (!addPolys(a.numerator, b.numerator, sign, out.numerator)) return false;
  } else {
    Poly<N> left;
    Poly<N> right;
    if (!multiplyPolys(a.numerator, b.denominator, left) || !multiplyPolys(b.numerator, a.denominator, right) ||
        !addPolys(left, right, sign, out.numerator) || !multiplyPolys(a.denominator, b.denominator, out.denominator)) {
      return false;
    }
  }
  normalise(out);
  return true;
}

template <class N>
bool multiplyExact(const Exact<N>& a, const Exact<N>& b, Exact<N>& out) {
  if (!multiplyPolys(a.numerator, b.numerator, out.numerator) ||
      !multiplyPolys(a.denominator, b.denominator, out.denominator)) {
    return false;
  }
  normalise(out);
  return true;
}

// Requires b's numerator to be nonzero.
template <class N>
bool divideExact(const Exact<N>& a, const Exact<N>& b, Exact<N>& out) {
  if (!multiplyPolys(a.numerator, b.denominator, out.numerator) ||
      !multiplyPolys(a.denominator, b.numerator, out.denominator)) {
    return false;
  }
  normalise(out);
  return true;
}

// The value as a fraction in lowest terms, the denominator positive, when it
// is rational. It is exactly when the numerator is q times the denominator,
// entry by entry; q is then the ratio at the denominator's first entry.
template <class N>
bool asFraction(const Exact<N>& value, typename N::Int& numerator, typename N::Int& denominator) {
  using Int = typename N::Int;
  using Sum = typename N::Sum;
  if (value.numerator.isZero()) {
    numerator = 0;
    denominator = 1;
    return true;
  }
  const Entry<N>& first = value.denominator.entries[0];
  const Int n = value.numerator.coefficientAt(first.degree, first.radicand);
  const Int d = first.coefficient;
  // With q nonzero every entry of the denominator has its match in the
  // numerator, and equal sizes leave the numerator no other entry.
  if (n == 0 || value.numerator.entries.size() != value.denominator.entries.size()) return false;
  for (std::size_t i = 0; i < value.denominator.entries.size(); ++i) {
    const Entry<N>& e = value.denominator.entries[i];
    if (Sum{value.numerator.coefficientAt(e.degree, e.radicand)} * d != Sum{e.coefficient} * n) return false;
  }
  const Int common = N::gcd(n, d);
  numerator = n / common;
  denominator = d / common;
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  return true;
}

template <class N>
bool isWholeAndNotNegative(const Exact<N>& value) {
  typename N::Int numerator;
  typename N::Int denominator;
  return asFraction(value, numerator, denominator) && denominator == 1 && numerator >= 0;
}

Poly<BigNumbers> widen(const Poly<SmallNumbers>& p) {
  Poly<BigNumbers> out;
  for (std::size_t i = 0; i < p.entries.size(); ++i) {
    const Entry<SmallNumbers>& e = p.entries[i];
    out.entries.insert(i, Entry<BigNumbers>{e.degree, e.radicand, e.coefficient});
  }
  return out;
}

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
template <class N>
bool fourTimesCosineUpToRightAngle(int a, Poly<N>& out) {
  out = Poly<N>{};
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
template <class N>
bool fourTimesCosine(long long degrees, Poly<N>& out) {
  int a = static_cast<int>(((degrees % 360) + 360) % 360);
  if (a > 180) a = 360 - a;
  int sign = 1;
  if (a > 90) {
    a = 180 - a;
    sign = -1;
  }
  if (!fourTimesCosineUpToRightAngle(a, out)) return false;
  for (std::size_t i = 0; i < out.entries.size(); ++i) out.entries[i].coefficient *= sign;
  return true;
}

enum class Function { Sine, Cosine, Tangent };

// Outcome of a trigonometric term.
enum class TrigForm { Exact, Transcendent, NoValue };

// The exact value of a trigonometric term where it has one in a field of
// square roots; Transcendent when the value is taken as the one t of the
// question; NoValue for tan at a right angle.
template <class N>
TrigForm trigonometricTerm(Function function, long long number, AngleUnit unit, Exact<N>& out) {
  // In radians only the angle 0 has a value in a field of square roots; it is
  // the same as 0°.
  if (unit == AngleUnit::Radians && number != 0) return TrigForm::Transcendent;
  Poly<N> sine;
  Poly<N> cosine;
  const bool sineExact = fourTimesCosine(90 - number, sine);
  const bool cosineExact = fourTimesCosine(number, cosine);
  switch (function) {
    case Function::Sine:
      if (!sineExact) return TrigForm::Transcendent;
      out = Exact<N>{sine, constantPoly<N>(4)};
      break;
    case Function::Cosine:
      if (!cosineExact) return TrigForm::Transcendent;
      out = Exact<N>{cosine, constantPoly<N>(4)};
      break;
    case Function::Tangent:
      if (cosineExact && cosine.isZero()) return TrigForm::NoValue;
      // tan is in a field of square roots exactly where both sin and cos are:
      // at multiples of 15°.
      if (!sineExact || !cosineExact) return TrigForm::Transcendent;
      out = Exact<N>{sine, cosine};
      break;
  }
  normalise(out);
  return TrigForm::Exact;
}

// The question's one trigonometric value t, when it has one that is not taken
// exactly.
struct FreeTrigonometricValue {
  bool present = false;
  Function function = Function::Sine;
  long long number = 0;
};

// --- Parsing and evaluation -------------------------------------------------

constexpr std::string_view SQUARE = "²";
constexpr std::string_view ROOT = "√";

// Sum of products, left to right: `sum` holds the terms already closed by a
// + or -, `product` the one being multiplied or divided.
template <class N>
struct Chain {
  bool started = false;
  bool hasSum = false;
  int pendingSign = 1;
  Exact<N> sum;
  Exact<N> product;
};

// Reads and evaluates a question text in the arithmetic N. `wholeSteps()`
// is followed only when asked for, since the zero-divisor test has no use
// for it.
template <class N>
class Evaluator {
 public:
  Evaluator(std::string_view text, AngleUnit unit, bool followSteps)
      : text_(text), unit_(unit), wholeSteps_(followSteps) {}

  // False when the text is not of question form, or when a value left the
  // range of N (see outOfRange()).
  bool run();

  bool outOfRange() const { return outOfRange_; }
  bool divisionByZero() const { return divisionByZero_; }
  bool noValue() const { return noValue_; }
  bool wholeSteps() const { return wholeSteps_; }
  const Exact<N>& result() const { return result_; }
  const FreeTrigonometricValue& t() const { return t_; }

 private:
  bool consume(std::string_view prefix) {
    if (text_.substr(at_, prefix.size()) != prefix) return false;
    at_ += prefix.size();
    return true;
  }
  bool readNumber(long long& number);
  bool readTerm(Exact<N>& term);

  bool stopped() const { return divisionByZero_ || noValue_ || outOfRange_; }
  void step(const Exact<N>& value) {
    if (wholeSteps_ && !isWholeAndNotNegative(value)) wholeSteps_ = false;
  }
  void feed(Chain<N>& chain, char op, const Exact<N>& operand);
  Exact<N> finish(Chain<N>& chain);
  void combine(Exact<N>& left, char op, const Exact<N>& right);

  std::string_view text_;
  AngleUnit unit_;
  std::size_t at_ = 0;
  bool hasTrigonometry_ = false;
  FreeTrigonometricValue t_;
  bool divisionByZero_ = false;
  bool noValue_ = false;
  bool outOfRange_ = false;
  bool wholeSteps_;
  Exact<N> result_;
};

template <class N>
bool Evaluator<N>::readNumber(long long& number) {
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

template <class N>
bool Evaluator<N>::readTerm(Exact<N>& term) {
  term = Exact<N>{};
  term.denominator = constantPoly<N>(1);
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
    if (number != 0) term.numerator.add(0, inside, outside);
    return true;
  } else {
    if (!readNumber(number)) return false;
    if (consume(SQUARE)) number *= number;
    term.numerator.add(0, 1, number);
    return true;
  }

  if (!readNumber(number) || !consume(")")) return false;
  // A second trigonometric value would be tied to the first (sin² + cos² = 1,
  // the angle-sum rules), which the field of one free t cannot express.
  if (hasTrigonometry_) return false;
  hasTrigonometry_ = true;
  switch (trigonometricTerm(function, number, unit_, term)) {
    case TrigForm::Exact: break;
    case TrigForm::Transcendent:
      t_ = FreeTrigonometricValue{true, function, number};
      term.numerator = Poly<N>{};
      term.numerator.add(1, 1, 1);
      break;
    case TrigForm::NoValue: noValue_ = true; break;
  }
  return true;
}

template <class N>
void Evaluator<N>::combine(Exact<N>& left, char op, const Exact<N>& right) {
  Exact<N> out;
  bool inRange = false;
  switch (op) {
    case '+': inRange = addExact(left, right, 1, out); break;
    case '-': inRange = addExact(left, right, -1, out); break;
    case '*': inRange = multiplyExact(left, right, out); break;
    default: inRange = divideExact(left, right, out); break;
  }
  if (!inRange) {
    outOfRange_ = true;
    return;
  }
  left = std::move(out);
  step(left);
}

template <class N>
void Evaluator<N>::feed(Chain<N>& chain, char op, const Exact<N>& operand) {
  if (stopped()) return;
  if (!chain.started) {
    chain.started = true;
    chain.product = operand;
    return;
  }
  if (op == '*' || op == '/') {
    if (op == '/' && operand.numerator.isZero()) {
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

template <class N>
Exact<N> Evaluator<N>::finish(Chain<N>& chain) {
  if (stopped()) return Exact<N>{};
  if (!chain.hasSum) return chain.product;
  combine(chain.sum, chain.pendingSign > 0 ? '+' : '-', chain.product);
  return chain.sum;
}

template <class N>
bool Evaluator<N>::run() {
  Chain<N> outer;
  Chain<N> inner;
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
    Exact<N> term;
    if (!readTerm(term)) return false;
    if (!stopped()) step(term);
    const bool inside = opened && !closed;
    feed(inside ? inner : outer, opensHere ? 0 : op, term);
    if (consume(")")) {
      if (!inside) return false;
      closed = true;
      const Exact<N> group = finish(inner);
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
  return !outOfRange_;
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

// --- Decimals ---------------------------------------------------------------

// A magnitude rounded to two decimals, as the whole number of hundredths.
std::string hundredthsText(const cpp_int& hundredths, bool negative) {
  std::string digits = hundredths.str();
  if (digits.size() < 3) digits = std::string(3 - digits.size(), '0') + digits;
  // Built piece by piece: g++'s insert into a string warns of overlapping
  // copies that cannot happen.
  std::string text;
  // A value that rounds to zero shows no sign.
  if (negative && hundredths != 0) text += '-';
  text.append(digits, 0, digits.size() - 2);
  text += '.';
  text.append(digits, digits.size() - 2, 2);
  return text;
}

// An exact tie (a hundredth and a half) can only happen for a rational value;
// it is rounded away from zero, the way pupils learn to round.
std::string rationalTwoDecimals(const cpp_int& numerator, const cpp_int& denominator) {
  const cpp_int magnitude = abs(numerator) * 100;
  cpp_int hundredths = magnitude / denominator;
  const cpp_int rest = magnitude % denominator;
  if (rest * 2 >= denominator) ++hundredths;
  return hundredthsText(hundredths, numerator < 0);
}

// An irrational value rounded, or undecided at one working precision.
struct Rounded {
  bool decided = false;
  cpp_int hundredths;  // of the magnitude
  bool negative = false;
  int side = 0;  // where the magnitude lies beside the rounded one
  double approximation = 0;
};

template <class F>
F toFloat(const cpp_int& value) {
  if constexpr (std::is_same_v<F, long double>) {
    return value.convert_to<long double>();
  } else {
    return F(value);
  }
}

// The value of `p` at t, and a bound on the absolute error of that value.
//
// Error bound, with u the unit roundoff of F: each whole number converts with
// a relative error of at most 2u, √ adds u beyond half its argument's, t comes
// with at most 6u (see trigonometricValue and quickTrigonometricValue), and
// each product adds u: a term is off by at most 16u of its size. Summing m
// terms adds at most m·u of the sum of their sizes. The bound given is twice
// that, which also covers the second order terms and the rounding of the
// bound's own computation.
template <class F>
std::pair<F, F> evaluateWithError(const Poly<BigNumbers>& p, const F& t, const F& u) {
  using std::abs;
  using std::sqrt;
  F sum = 0;
  F sizes = 0;
  for (std::size_t i = 0; i < p.entries.size(); ++i) {
    const Entry<BigNumbers>& e = p.entries[i];
    F term = toFloat<F>(e.coefficient);
    if (e.radicand != 1) term *= sqrt(toFloat<F>(e.radicand));
    for (int k = 0; k < e.degree; ++k) term *= t;
    sum += term;
    sizes += abs(term);
  }
  const F bound = 2 * (16 + static_cast<int>(p.entries.size())) * u * sizes;
  return {sum, bound};
}

// Rounds numerator / denominator at t (the value of t within 2u relative to
// its exact value) to hundredths, or leaves it undecided when the error bound
// at this precision does not place it on one side of a boundary between two
// hundredths, or keeps it from the whole hundredths themselves (the side).
template <class F>
Rounded roundAt(const Exact<BigNumbers>& value, const F& t, const F& u) {
  using std::abs;
  using std::floor;
  Rounded rounded;
  const auto [numerator, numeratorError] = evaluateWithError(value.numerator, t, u);
  const auto [denominator, denominatorError] = evaluateWithError(value.denominator, t, u);
  const F quarter = F(1) / 4;
  if (!(abs(numerator) * quarter > numeratorError) || !(abs(denominator) * quarter > denominatorError)) return rounded;
  // Relative errors a and b of the two give at most (a + b) / (1 - b) < 4/3 (a + b)
  // in the quotient, the division and the scaling by 100 two more roundings.
  const F relative = 2 * (numeratorError / abs(numerator) + denominatorError / abs(denominator)) + 4 * u;
  const F quotient = numerator / denominator;
  const F scaled = abs(quotient) * 100;
  const F delta = 2 * relative * scaled;
  if (!(delta < quarter)) return rounded;
  const F whole = floor(scaled);
  const F fraction = scaled - whole;  // exact in binary floating point
  const F half = F(1) / 2;
  if (!(fraction > delta) || !(fraction < 1 - delta) || !(abs(fraction - half) > delta)) return rounded;
  rounded.decided = true;
  if constexpr (std::is_same_v<F, long double>) {
    rounded.hundredths = static_cast<long long>(whole);
  } else {
    rounded.hundredths = whole.template convert_to<cpp_int>();
  }
  if (fraction > half) {
    ++rounded.hundredths;
    rounded.side = -1;
  } else {
    rounded.side = 1;
  }
  rounded.negative = quotient < 0;
  rounded.approximation = static_cast<double>(quotient);
  return rounded;
}

// t at a precision G, 64 bits above the working one, then rounded to F.
//
// Boost's sin, cos and tan reduce the argument by π at G's precision: for
// |x| < 10^6 < 2^20 that costs 20 bits of the absolute error, and since no
// whole number up to 10^6 comes nearer than 2.9·10^-7 > 2^-22 to a multiple
// of π/2, none of sin, cos and tan there is smaller than 2^-22 or (tan)
// larger than 2^22: the relative error stays below 2^(46 - G's bits), which
// the extra 64 bits bring under u; rounding to F adds u.
template <class F, class G>
F trigonometricValue(const FreeTrigonometricValue& t, AngleUnit unit) {
  G angle = G(t.number);
  if (unit == AngleUnit::Degrees) angle = G(t.number % 360) * boost::math::constants::pi<G>() / 180;
  switch (t.function) {
    case Function::Sine: return F(sin(angle));
    case Function::Cosine: return F(cos(angle));
    case Function::Tangent: break;
  }
  return F(tan(angle));
}

// t in double arithmetic, within 6u of its exact value for u = 2^-52.
//
// The angle is reduced to k quarter turns and a rest r with |r| <= π/4, on
// which the C library's sin and cos are within an ulp. In radians π/2 comes
// in four parts (of 31, 32, 28 and 53 bits: 160 bits together): for the
// whole numbers up to 10^6 < 2^20 the products of k with the first three are
// exact and the first difference is too, so r is within 2u of the rest;
// since no such number comes nearer than 2.9·10^-7 > 2^-22 to a multiple of
// π/2, that is a relative bound. In degrees the rest is a whole number of
// degrees, times π/180 in two parts. sin and cos then add u, tan = sin / cos
// twice that and the division.
long double quickTrigonometricValue(const FreeTrigonometricValue& t, AngleUnit unit) {
  double r = 0;
  long long k = 0;
  if (unit == AngleUnit::Radians) {
    const double x = static_cast<double>(t.number);
    k = std::llround(x * (2 / 3.14159265358979323846));
    const double kd = static_cast<double>(k);
    r = x - kd * 0x1.921fb544p+0;
    r -= kd * 0x1.0b4611a6p-34;
    r -= kd * 0x1.3198a2ep-69;
    r -= kd * 0x1.b839a252049c1p-104;
  } else {
    const long long degrees = t.number % 360;
    k = (degrees + 45) / 90;
    const double rest = static_cast<double>(degrees - 90 * k);
    r = rest * 0x1.1df46a2529p-6 + rest * 0x1.a722b83b17d9cp-47;
  }
  const double sine = std::sin(r);
  const double cosine = std::cos(r);
  // sin and cos of k quarter turns plus r.
  const double turnedSine[] = {sine, cosine, -sine, -cosine};
  const double turnedCosine[] = {cosine, -sine, -cosine, sine};
  const double sinX = turnedSine[k % 4];
  const double cosX = turnedCosine[k % 4];
  switch (t.function) {
    case Function::Sine: return sinX;
    case Function::Cosine: return cosX;
    case Function::Tangent: break;
  }
  return static_cast<long double>(sinX) / cosX;
}

template <unsigned BITS>
using BinaryFloat =
    boost::multiprecision::number<boost::multiprecision::cpp_bin_float<BITS, boost::multiprecision::digit_base_2>,
                                  boost::multiprecision::et_off>;

template <unsigned BITS>
Rounded roundAtBits(const Exact<BigNumbers>& value, const FreeTrigonometricValue& t, AngleUnit unit) {
  using F = BinaryFloat<BITS>;
  using G = BinaryFloat<BITS + 64>;
  const F u = ldexp(F(1), -static_cast<int>(BITS) + 1);
  const F tValue = t.present ? trigonometricValue<F, G>(t, unit) : F(0);
  return roundAt<F>(value, tValue, u);
}

// An irrational value rounded to hundredths. It is first tried in long
// double, cheaply; its u is taken as a double's, since on Windows the x87
// unit may compute long doubles at a double's precision.
// Then the working precision grows until the value is decided, which it
// always is in the end, since an irrational value lies on no boundary and on
// no hundredth. Past 8192 bits (a value beyond 10^2400, or nearer than
// 2^-8000 to a boundary) the nearest rounding of the 8192-bit value stands.
Rounded roundIrrational(const Exact<BigNumbers>& value, const FreeTrigonometricValue& t, AngleUnit unit) {
  const long double quickT = t.present ? quickTrigonometricValue(t, unit) : 0.0L;
  const Rounded quick = roundAt<long double>(value, quickT, std::ldexp(1.0L, -52));
  if (quick.decided) return quick;
  Rounded rounded = roundAtBits<128>(value, t, unit);
  if (!rounded.decided) rounded = roundAtBits<1024>(value, t, unit);
  if (!rounded.decided) rounded = roundAtBits<8192>(value, t, unit);
  if (!rounded.decided) {
    using F = BinaryFloat<8192>;
    const F tValue = t.present ? trigonometricValue<F, BinaryFloat<8192 + 64>>(t, unit) : F(0);
    const F numerator = evaluateWithError(value.numerator, tValue, F(0)).first;
    const F denominator = evaluateWithError(value.denominator, tValue, F(0)).first;
    const F quotient = numerator / denominator;
    rounded.hundredths = F(floor(abs(quotient) * 100 + F(1) / 2)).convert_to<cpp_int>();
    rounded.negative = quotient < 0;
    rounded.side = 1;
    rounded.approximation = static_cast<double>(quotient);
  }
  return rounded;
}

// --- Exact forms --------------------------------------------------------------

// The short exact form: at most 3 terms and at most 24 characters (√ counted
// as one), so that it fits a key's line beside the decimals; a longer one
// would be harder to read than the decimals alone.
constexpr std::size_t SHORT_TERMS = 3;
constexpr std::size_t SHORT_CHARACTERS = 24;
// Rationalising multiplies by one conjugate for each prime of the
// denominator's radicands; past this many the form is not short anyway.
constexpr int MAX_CONJUGATES = 4;

// The smallest prime factor of a square-free radicand > 1. Every prime of a
// radicand comes from a term's number, so it is below 10^6.
cpp_int smallestPrime(const cpp_int& radicand) {
  if (radicand <= std::numeric_limits<std::int64_t>::max()) {
    const auto r = radicand.convert_to<std::int64_t>();
    for (std::int64_t p = 2; p * p <= r; ++p) {
      if (r % p == 0) return p;
    }
    return radicand;
  }
  for (std::uint32_t p = 2; p < 1000000; ++p) {
    if (radicand % p == 0) return p;
  }
  return radicand;
}

// Multiplies numerator and denominator by the conjugate of the denominator
// in √p, for a prime p of one of its radicands: with D = A + √p·B (A and B
// free of p), D·(A - √p·B) = A² - p·B² has no p left.
void removePrime(Exact<BigNumbers>& value, const cpp_int& p) {
  Poly<BigNumbers> conjugate = value.denominator;
  for (std::size_t i = 0; i < conjugate.entries.size(); ++i) {
    if (conjugate.entries[i].radicand % p == 0) conjugate.entries[i].coefficient = -conjugate.entries[i].coefficient;
  }
  Exact<BigNumbers> out;
  multiplyPolys(value.numerator, conjugate, out.numerator);
  multiplyPolys(value.denominator, conjugate, out.denominator);
  normalise(out);
  value = std::move(out);
}

std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The value as one sum of terms c√s/d and a rational part p/q, the terms by
// radicand and the rational part last; empty when it has t or is not short.
std::string exactFormOf(Exact<BigNumbers> value) {
  for (const Poly<BigNumbers>* p : {&value.numerator, &value.denominator}) {
    for (std::size_t i = 0; i < p->entries.size(); ++i) {
      if (p->entries[i].degree != 0) return "";
    }
  }
  for (int conjugates = 0; !(value.denominator.entries.size() == 1 && value.denominator.entries[0].radicand == 1);
       ++conjugates) {
    if (conjugates == MAX_CONJUGATES) return "";
    const Entries<BigNumbers>& d = value.denominator.entries;
    std::size_t largest = 0;
    for (std::size_t i = 1; i < d.size(); ++i) {
      if (d[i].radicand > d[largest].radicand) largest = i;
    }
    removePrime(value, smallestPrime(d[largest].radicand));
  }
  const cpp_int& divisor = value.denominator.entries[0].coefficient;  // positive after normalise
  const Entries<BigNumbers>& terms = value.numerator.entries;
  if (terms.size() > SHORT_TERMS) return "";
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < terms.size(); ++i) order.push_back(i);
  // Entries are sorted by radicand already; the rational part (radicand 1)
  // moves to the end.
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return terms[i].radicand != 1; });
  std::string form;
  for (const std::size_t i : order) {
    const cpp_int common = boost::multiprecision::gcd(abs(terms[i].coefficient), divisor);
    const cpp_int numerator = abs(terms[i].coefficient) / common;
    const cpp_int denominator = divisor / common;
    const bool negative = terms[i].coefficient < 0;
    if (form.empty()) {
      if (negative) form += "-";
    } else {
      form += negative ? " - " : " + ";
    }
    if (terms[i].radicand == 1) {
      form += numerator.str();
    } else {
      if (numerator != 1) form += numerator.str();
      form += ROOT;
      form += terms[i].radicand.str();
    }
    if (denominator != 1) form += "/" + denominator.str();
  }
  return characters(form) <= SHORT_CHARACTERS ? form : "";
}

template <class N>
QuestionValue valueOf(const Evaluator<N>& evaluator, AngleUnit unit) {
  QuestionValue value;
  if (evaluator.noValue()) {
    value.kind = ValueKind::Undefined;
    return value;
  }
  if (evaluator.divisionByZero()) {
    value.kind = ValueKind::DivisionByZero;
    return value;
  }
  value.wholeSteps = evaluator.wholeSteps();
  typename N::Int numerator;
  typename N::Int denominator;
  if (asFraction(evaluator.result(), numerator, denominator)) {
    value.kind = denominator == 1 ? ValueKind::Integer : ValueKind::Fraction;
    value.numerator = numerator;
    value.denominator = denominator;
    if constexpr (std::is_same_v<N, SmallNumbers>) {
      value.approximation = static_cast<double>(static_cast<long double>(numerator) / denominator);
    } else {
      value.approximation = static_cast<double>(BinaryFloat<128>(numerator) / BinaryFloat<128>(denominator));
    }
    value.twoDecimals = rationalTwoDecimals(value.numerator, value.denominator);
    return value;
  }
  value.kind = ValueKind::Irrational;
  Exact<BigNumbers> exact;
  if constexpr (std::is_same_v<N, SmallNumbers>) {
    exact = Exact<BigNumbers>{widen(evaluator.result().numerator), widen(evaluator.result().denominator)};
  } else {
    exact = evaluator.result();
  }
  const Rounded rounded = roundIrrational(exact, evaluator.t(), unit);
  value.approximation = rounded.approximation;
  value.twoDecimals = hundredthsText(rounded.hundredths, rounded.negative);
  value.sideOfTwoDecimals = rounded.side;
  value.exactForm = exactFormOf(std::move(exact));
  return value;
}

}  // namespace

std::optional<QuestionValue> evaluateQuestion(std::string_view questionText, AngleUnit unit) {
  Evaluator<SmallNumbers> small(questionText, unit, true);
  if (small.run()) return valueOf(small, unit);
  if (!small.outOfRange()) return std::nullopt;
  Evaluator<BigNumbers> big(questionText, unit, true);
  if (!big.run()) return std::nullopt;
  return valueOf(big, unit);
}

bool dividesByZero(std::string_view questionText) {
  if (!mayHaveAZeroDivisor(questionText)) return false;
  Evaluator<SmallNumbers> small(questionText, AngleUnit::Radians, false);
  if (small.run()) return small.divisionByZero();
  if (!small.outOfRange()) return false;
  Evaluator<BigNumbers> big(questionText, AngleUnit::Radians, false);
  return big.run() && big.divisionByZero();
}

std::string answerText(const QuestionValue& value) {
  switch (value.kind) {
    case ValueKind::Integer: return value.numerator.str();
    case ValueKind::Fraction: return value.numerator.str() + "/" + value.denominator.str();
    case ValueKind::Irrational:
      if (value.exactForm.empty()) return "≈ " + value.twoDecimals;
      return value.exactForm + " ≈ " + value.twoDecimals;
    case ValueKind::DivisionByZero: return "无意义（除数为0）";
    case ValueKind::Undefined: break;
  }
  return "无意义（正切不存在）";
}

int compareMagnitude(const QuestionValue& value, std::uint64_t limit) {
  const cpp_int bound = limit;
  if (value.kind == ValueKind::Irrational) {
    // twoDecimals is the magnitude to the nearest hundredth, h/100: the
    // magnitude lies within half a hundredth of it, and on the side recorded
    // when h/100 is the limit itself.
    std::string digits = value.twoDecimals;
    std::erase(digits, '-');
    std::erase(digits, '.');
    // Without its leading zeros ("0.09" gives "009"), which would make the
    // digits octal to cpp_int.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    const cpp_int hundredths(digits);
    if (hundredths != bound * 100) return hundredths < bound * 100 ? -1 : 1;
    return value.sideOfTwoDecimals;
  }
  const cpp_int scaled = bound * value.denominator;
  const cpp_int magnitude = abs(value.numerator);
  return magnitude < scaled ? -1 : magnitude > scaled ? 1 : 0;
}

}  // namespace qinghe
