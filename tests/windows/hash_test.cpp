// The password hashes of the Windows build's libxcrypt against those of
// the Linux build: from the same salt bytes both make the same hash, so one
// velmora.conf serves both platforms whichever made it.
#include <crypt.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Each hash made by the Linux build's libxcrypt from kSaltBytes.
struct made_on_linux {
  const char* prefix;
  unsigned long cost;
  const char* hash;  // of "Pa55word"
};

const made_on_linux kHashes[] = {
    {"$y$", 5,
     "$y$j9T$1EF7qQ2KddrWQqejD1Sw0.$zcH31th34m2MEdmQOvG1xVKVIwP9jDz6idgVXG/"
     "okK1"},
    {"$6$", 5000,
     "$6$1EF7qQ2KddrWQqej$6hx9dPrnn3Ge7vty9HgvEXCk.MNBD4UPZOw27IEP9At8iDlWPfzj"
     "Qo5kPFwnZok.MfIzao.ayw8tHC9ZjR8ed0"},
    {"$5$", 5000,
     "$5$1EF7qQ2KddrWQqej$MpATTjF2ev7hQV2rBb6B8BkEKpfEuYPyVO4XfZD6FPB"},
    {"$2b$", 5, "$2b$05$.vOjLibWYVoJlI08x8Bv.eXc37KEvUWBzar1zF37MtdcZK81A9Jj."},
};

std::string salt_bytes() {
  std::string s;
  for (int k = 0; k < 16; k++) s += static_cast<char>(k * 17 + 3);
  return s;
}

std::string hash_of(const char* password, const char* setting) {
  struct crypt_data data {};
  const char* h = crypt_rn(password, setting, &data, sizeof data);
  return h == nullptr ? "" : h;
}

TEST(Hashes, SameAsTheLinuxBuildBothWays) {
  const std::string bytes = salt_bytes();
  for (const made_on_linux& m : kHashes) {
    SCOPED_TRACE(m.prefix);
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    ASSERT_NE(
        crypt_gensalt_rn(m.prefix, m.cost, bytes.data(),
                         static_cast<int>(bytes.size()), salt, sizeof salt),
        nullptr);
    // Made here as there, and what was made there verifies here.
    EXPECT_EQ(hash_of("Pa55word", salt), m.hash);
    EXPECT_EQ(hash_of("Pa55word", m.hash), m.hash);
    EXPECT_NE(hash_of("Pa55worD", m.hash), m.hash);
  }
}

}  // namespace
