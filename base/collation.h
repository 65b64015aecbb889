#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Orders texts as people of a language expect: accented and non-Latin letters
// beside their base letters, case ignored, so that the window and tavrin-cli
// put songs in the same order.
class Collation {
  public:
    // The collation of the user's locale (LC_ALL, LC_COLLATE, LANG; on Windows
    // the user's default), the root collation where it names no language, as
    // "C" and "POSIX" do. Chosen once per process.
    static const Collation& User();

    // A locale such as "de_DE" or "sv"; empty for the root collation.
    explicit Collation(const std::string& locale);
    ~Collation();
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    // A key of the UTF-8 text (invalid bytes read as U+FFFD): keys compare as
    // their texts order, byte by byte (std::string's <). Texts equal but for
    // case give equal keys. Thread-safe.
    std::string Key(std::string_view utf8) const;

  private:
    void* impl_ = nullptr;
};

// The text with case and accents folded away ("Über" and "uber" alike), for
// finding one text in another as people type it.
std::string SearchFold(std::string_view utf8);

}  // namespace tavrin
