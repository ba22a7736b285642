#include "accounts/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace qinghe {
namespace {

// Real stored forms of "947" made by libxcrypt, one per accepted method.
constexpr const char* SHA512_947 =
    "$6$PnkGuKvupF6YTX.j$3Otmye2gi0v8JLrapLpq64mg.PjAP0k/2QnzyN8OHYnlEhqi1eACKagbFN9/ZFhflkbF6LXFBvXxMqtmTk76U0";
constexpr const char* BCRYPT_947 = "$2b$05$u/ONJAq5STp0okyzmU10Q.//2WYeZgnNuonYYEPCv6lv63y/luWCO";
constexpr const char* YESCRYPT_947 = "$y$j9T$MJEa38lC6iPVnFZlHge170$aPGfGPRi0Y5iae4e1BdKI5Zx/QvbQM3uRkDHKdaR6j6";

TEST(PasswordHash, NewHashIsYescryptWithFreshSaltAndVerifiesOnlyItsPassword) {
  const std::optional<std::string> first = hashPassword("秘密 pass");
  const std::optional<std::string> second = hashPassword("秘密 pass");
  // Both results are optionals that the lines below dereference, so an empty one has to end the
  // test here.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->rfind("$y$", 0), 0U) << *first;
  EXPECT_NE(*first, *second) << "each hash needs a salt of its own";
  EXPECT_TRUE(isStoredPassword(*first));
  EXPECT_TRUE(verifyPassword("秘密 pass", *first));
  EXPECT_TRUE(verifyPassword("秘密 pass", *second));
  // One character short, one blank too many and nothing at all: the phrase is compared whole,
  // neither cut nor trimmed.
  EXPECT_FALSE(verifyPassword("秘密 pas", *first));
  EXPECT_FALSE(verifyPassword("秘密 pass ", *first));
  EXPECT_FALSE(verifyPassword("", *first));
}

// The length 5 is given because a string built from the literal alone would end at the NUL and
// hold just "ab".
TEST(PasswordHash, PasswordWithNulByteIsNotHashed) { EXPECT_FALSE(hashPassword(std::string("ab\0cd", 5)).has_value()); }

struct ShapeCase {
  const char* name;
  std::string stored;
  bool accepted;
};

class StoredPasswordShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(StoredPasswordShape, IsJudgedWithoutHashing) {
  EXPECT_EQ(isStoredPassword(GetParam().stored), GetParam().accepted) << GetParam().stored;
}

// A std::string, so that the cases below can cut and extend the real form and differ from an
// accepted one in a single detail.
const std::string YESCRYPT(YESCRYPT_947);

// The refused cases alter one part at a time: the hash, the salt, the last character or the
// method. The lambda turns each name into part of the test's name, so names must be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredPasswordShape,
    ::testing::Values(ShapeCase{"Yescrypt", YESCRYPT, true}, ShapeCase{"Sha512", SHA512_947, true},
                      ShapeCase{"Bcrypt", BCRYPT_947, true}, ShapeCase{"PlainText", "947", false},
                      ShapeCase{"Empty", "", false}, ShapeCase{"DesStyle", "abJnggxhB/yWI", false},
                      ShapeCase{"Md5Legacy", "$1$saltsalt$RfRnJQvF7aYRI8tbTH/0v/", false},
                      ShapeCase{"BareSetting", "$y$j9T$MJEa38lC6iPVnFZlHge170", false},
                      ShapeCase{"SettingWithEmptyHash", "$y$j9T$MJEa38lC6iPVnFZlHge170$", false},
                      ShapeCase{"TruncatedHash", YESCRYPT.substr(0, YESCRYPT.size() - 1), false},
                      ShapeCase{"EmptySalt", "$y$j9T$$aPGfGPRi0Y5iae4e1BdKI5Zx/QvbQM3uRkDHKdaR6j6", false},
                      ShapeCase{"CharacterOutsideAlphabet", YESCRYPT.substr(0, YESCRYPT.size() - 1) + "!", false},
                      ShapeCase{"TrailingCarriageReturn", YESCRYPT + "\r", false},
                      ShapeCase{"EmbeddedNul", YESCRYPT.substr(0, 10) + std::string(1, '\0') + YESCRYPT.substr(11),
                                false},
                      ShapeCase{"UnknownMethod", "$9$abc$def", false}),
    [](const ::testing::TestParamInfo<ShapeCase>& shape) { return shape.param.name; });

TEST(PasswordHash, VerifiesEveryAcceptedMethod) {
  for (const char* stored : {YESCRYPT_947, SHA512_947, BCRYPT_947}) {
    EXPECT_TRUE(verifyPassword("947", stored)) << stored;
    EXPECT_FALSE(verifyPassword("948", stored)) << stored;
  }
}

// What an unknown user name is verified against: the method, cost and salt of
// a real stored form (so the same work), and no password of it matches.
TEST(PasswordHash, UnmatchableHashKeepsMethodCostAndSaltButMatchesNotEvenTheOriginal) {
  // settingLength counts the characters before the hash itself. For SHA-512 that is 3 for "$6$",
  // 16 of salt and 1 for the closing "$", so 20. For bcrypt it is 7 for "$2b$05$" and 22 of salt
  // with no separator, so 29.
  const struct {
    const char* stored;
    std::size_t settingLength;  // method, cost and salt
  } cases[] = {{YESCRYPT_947, 30}, {SHA512_947, 20}, {BCRYPT_947, 29}};
  for (const auto& c : cases) {
    const std::string stored(c.stored);
    const std::string unmatchable = unmatchableHashLike(stored);
    EXPECT_TRUE(isStoredPassword(unmatchable)) << unmatchable;
    // Equal sizes are required before the loop below, which indexes both strings up to
    // stored.size().
    ASSERT_EQ(unmatchable.size(), stored.size()) << unmatchable;
    EXPECT_EQ(unmatchable.substr(0, c.settingLength), stored.substr(0, c.settingLength));
    // Each character of the hash part must differ, not just one of them.
    for (std::size_t i = c.settingLength; i < stored.size(); ++i)
      EXPECT_NE(unmatchable[i], stored[i]) << stored << " at " << i;
    EXPECT_FALSE(verifyPassword("947", unmatchable)) << unmatchable;
  }
  // Without a complete stored form there is no hash to alter, and the result is the empty string,
  // which isStoredPassword refuses.
  EXPECT_EQ(unmatchableHashLike("947"), "");
  EXPECT_EQ(unmatchableHashLike("$y$j9T$MJEa38lC6iPVnFZlHge170"), "");
}

// A stored form of `setting` with a hash part of the right length for its
// method: enough for what is judged by shape and parameters alone.
std::string storedFormOf(const std::string& setting) {
  const bool bcrypt = setting.starts_with("$2");
  const bool sha512 = setting.starts_with("$6$");
  std::string stored = setting;
  if (!bcrypt) stored.push_back('$');
  stored.append(bcrypt ? 31 : sha512 ? 86 : 43, 'a');
  return stored;
}

// Ordered by what a verification took with libxcrypt, each at least a quarter
// longer than the one before (0.02 ms up to 360 ms): the estimates must order
// them so, across methods too.
TEST(PasswordHash, VerificationCostOrdersMethodsAndCostsAsTheirTimesDo) {
  const std::string byTime[] = {
      storedFormOf("$y$//.$qinghefuzzsalt47"),               // yescrypt at its lowest cost, 0.02 ms
      SHA512_947,                                            // 5000 rounds, 1 ms
      BCRYPT_947,                                            // cost 5, 1.5 ms
      storedFormOf("$6$rounds=30000$uG9KenVuArPMWnhY"),      // 5.9 ms
      YESCRYPT_947,                                          // libxcrypt's default cost, 16 ms
      storedFormOf("$2b$09$CyPdEqvVZ6S9N0bhqWvnh."),         // 24 ms
      storedFormOf("$y$jBT$ZW5nj8At4G4l1IMJhNHzS/"),         // 67 ms
      storedFormOf("$2b$11$TbXqB3dlAsrS8.9cxt61ou"),         // 91 ms
      storedFormOf("$7$CU..../....ZnuppAH32MAXH5Qsz6z560"),  // scrypt, 176 ms
      storedFormOf("$gy$jDT$jSYz7UlLHf04sNCzotBFf1"),        // 288 ms
      storedFormOf("$2b$13$QgYbuNQ4ram8M2yOTEDsYO"),         // 360 ms
  };
  std::uint64_t previous = 0;
  for (const std::string& stored : byTime) {
    ASSERT_TRUE(isStoredPassword(stored)) << stored;
    const std::uint64_t cost = verificationCostOf(stored);
    EXPECT_GT(cost, previous) << stored;
    previous = cost;
  }
  // sha512crypt brings a number of rounds below its least up to it.
  EXPECT_EQ(verificationCostOf(storedFormOf("$6$rounds=10$uG9KenVuArPMWnhY")),
            verificationCostOf(storedFormOf("$6$rounds=1000$uG9KenVuArPMWnhY")));
  for (const char* notStored : {"947", "", "$y$j9T$MJEa38lC6iPVnFZlHge170"}) {
    EXPECT_EQ(verificationCostOf(notStored), 0u) << notStored;
  }
}

TEST(PasswordHash, NonHashStoredFormNeverMatches) {
  // A table entry holding the password as it stands must not let that password in,
  // nor may a bare setting (whose hash of any phrase differs from it anyway).
  EXPECT_FALSE(verifyPassword("947", "947"));
  // The same text as password and as stored form: plain comparison would accept it, so this shows
  // that the shape is tested first.
  EXPECT_FALSE(verifyPassword("abJnggxhB/yWI", "abJnggxhB/yWI"));
  EXPECT_FALSE(verifyPassword("947", "$y$j9T$MJEa38lC6iPVnFZlHge170"));
  EXPECT_FALSE(verifyPassword("", ""));
}

}  // namespace
}  // namespace qinghe
