/*
 * Builds sort keys and search folds of UTF-8 text, using the system's locale functions on Windows
 * and ICU elsewhere. A Collation keeps its platform state in impl_: an Impl holding a locale name
 * on Windows, a UCollator elsewhere. The constructor makes it and the destructor frees it. Key
 * converts the text to UTF-16, asks the platform for a sort key, and gives back the text itself
 * when none comes. SearchFold lowercases pure ASCII directly; other text is case-folded and
 * decomposed, loses its non-spacing marks, and comes back as UTF-8.
 */
#include "base/collation.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#endif

namespace tavrin {

namespace {

#ifdef _WIN32
// Two passes: the first, with no buffer, gives the length in wide characters, and the second fills
// a string of exactly that length. Empty input returns before either call.
std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The same two passes as Wide, the other way round: the first gives the UTF-8 length in bytes.
std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// Sort keys from the system's own collation, as ICU gives them elsewhere.
struct Impl {
    std::wstring locale;  // empty: the invariant locale
};
#else
// Each UTF-8 byte yields at most one UTF-16 unit (four bytes make one surrogate pair), so size + 1
// units hold any result: "é", 2 bytes, gives 1 unit in a buffer of 3. Invalid bytes become U+FFFD,
// and a failed conversion gives an empty string.
std::u16string Utf16(std::string_view utf8) {
    std::u16string out(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// A unit becomes at most 3 bytes and a surrogate pair becomes 4, so size * 3 + 1 bytes hold any
// result. A lone surrogate becomes U+FFFD, and a failure gives an empty string.
std::string Utf8(const std::u16string& text) {
    std::string out(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}
#endif

#ifndef _WIN32
// The collation a locale name of the environment asks for: "de_DE.UTF-8@euro"
// is "de_DE"; "C", "POSIX" and nothing name no language.
std::string LocaleOfEnvironment() {
    // LC_ALL outranks LC_COLLATE, which outranks LANG. An unset or empty variable gives way to the
    // next, and the first one set decides even when it names no language.
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));
        return locale == "C" || locale == "POSIX" ? std::string() : locale;
    }
    return {};
}
#endif

}  // namespace

// A function-local static is built once, on the first call, so the environment is read only then
// and later changes to it go unseen.
const Collation& Collation::User() {
#ifdef _WIN32
    static const Collation user("*user*");
#else
    static const Collation user(LocaleOfEnvironment());
#endif
    return user;
}

Collation::Collation(const std::string& locale) {
#ifdef _WIN32
    auto* impl = new Impl;
    // User passes this marker to ask Windows for the user's default locale. If that call fails,
    // the name stays empty and keys use the invariant locale.
    if (locale == "*user*") {
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
        if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) impl->locale = name;
    } else {
        // Windows names locales with hyphens, so "de_DE" becomes "de-DE".
        std::string bcp47 = locale;
        for (char& c : bcp47)
            if (c == '_') c = '-';
        impl->locale = Wide(bcp47);
    }
    impl_ = impl;
#else
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale.c_str(), &status);
    // Only a failing status retries with the root collation "". Should that fail too, impl_ stays
    // null and Key gives back the text itself.
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
    }
    // Accents still tell texts apart, after their letters; case does not.
    if (collator) ucol_setStrength(collator, UCOL_SECONDARY);
    impl_ = collator;
#endif
}

Collation::~Collation() {
#ifdef _WIN32
    delete static_cast<Impl*>(impl_);
#else
    if (impl_) ucol_close(static_cast<UCollator*>(impl_));
#endif
}

std::string Collation::Key(std::string_view utf8) const {
#ifdef _WIN32
    const auto* impl = static_cast<const Impl*>(impl_);
    const std::wstring text = Wide(utf8);
    const wchar_t* locale = impl->locale.empty() ? LOCALE_NAME_INVARIANT : impl->locale.c_str();
    // These flags ask for sort-key output with case ignored and full-width and half-width forms
    // treated alike. The first call, with no buffer, gives the key's length in bytes.
    const DWORD flags = LCMAP_SORTKEY | LINGUISTIC_IGNORECASE | NORM_IGNOREWIDTH;
    const int n = LCMapStringEx(locale, flags, text.c_str(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, nullptr, 0);
    if (n <= 0) return std::string(utf8);
    std::string key(static_cast<std::size_t>(n), '\0');
    // A sort key is bytes, written straight into the string's storage despite the wide pointer
    // type. Trailing zeros are then trimmed so that the key compares as a string.
    LCMapStringEx(locale, flags, text.c_str(), static_cast<int>(text.size()),
                  reinterpret_cast<LPWSTR>(key.data()), n, nullptr, nullptr, 0);
    while (!key.empty() && key.back() == '\0') key.pop_back();
    return key;
#else
    const auto* collator = static_cast<const UCollator*>(impl_);
    if (!collator) return std::string(utf8);
    const std::u16string text = Utf16(utf8);
    // ucol_getSortKey returns the length it needs, closing zero included, even when the buffer is
    // too small; the loop then grows the buffer to that length and asks again. For example, 10
    // units start at 46 bytes; a key needing 50 grows the buffer to 50, and the second pass keeps
    // 49.
    std::string key(text.size() * 3 + 16, '\0');
    for (;;) {
        const int32_t n = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.data()),
                                          static_cast<int32_t>(text.size()),
                                          reinterpret_cast<uint8_t*>(key.data()),
                                          static_cast<int32_t>(key.size()));
        if (n <= 0) return std::string(utf8);
        if (static_cast<std::size_t>(n) <= key.size()) {
            key.resize(static_cast<std::size_t>(n) - 1);  // without the closing zero
            return key;
        }
        key.resize(static_cast<std::size_t>(n));
    }
#endif
}

std::string SearchFold(std::string_view utf8) {
    // Most tags are plain ASCII, which folds without the Unicode tables: a
    // filter over 40,000 songs folds every one of them.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
#ifdef _WIN32
    std::wstring text = Wide(utf8);
    // NFKD splits an accented letter into its base letter and a combining mark; if it fails, the
    // text is used as it is. Marks that CT_CTYPE3 calls non-spacing are then dropped, and the rest
    // is lowercased in place at the same length.
    const int n =
        NormalizeString(NormalizationKD, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring decomposed(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    const int made = n > 0 ? NormalizeString(NormalizationKD, text.c_str(),
                                             static_cast<int>(text.size()), decomposed.data(), n)
                           : 0;
    decomposed.resize(static_cast<std::size_t>(made > 0 ? made : 0));
    if (decomposed.empty()) decomposed = text;
    std::vector<WORD> types(decomposed.size());
    GetStringTypeW(CT_CTYPE3, decomposed.c_str(), static_cast<int>(decomposed.size()),
                   types.data());
    std::wstring kept;
    for (std::size_t i = 0; i < decomposed.size(); ++i)
        if (!(types[i] & C3_NONSPACING)) kept += decomposed[i];
    if (!kept.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, kept.c_str(),
                      static_cast<int>(kept.size()), kept.data(), static_cast<int>(kept.size()),
                      nullptr, nullptr, 0);
    return Narrow(kept);
#else
    // This path folds case first and decomposes after: "Über" folds to "über", decomposes to "u" +
    // U+0308 + "ber", and loses the mark to become "uber". If getting the NFKD instance fails,
    // status is left failed, so u_strFoldCase does nothing and the input returns unchanged.
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
    std::u16string text = Utf16(utf8);
    // Case folding can lengthen text (ß becomes ss), hence three units of room for each one.
    std::u16string folded(text.size() * 3 + 1, u'\0');
    int32_t n =
        u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                      reinterpret_cast<const UChar*>(text.data()),
                      static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    folded.resize(static_cast<std::size_t>(n));
    std::u16string decomposed(folded.size() * 4 + 1, u'\0');
    n = unorm2_normalize(nfkd, reinterpret_cast<const UChar*>(folded.data()),
                         static_cast<int32_t>(folded.size()),
                         reinterpret_cast<UChar*>(decomposed.data()),
                         static_cast<int32_t>(decomposed.size()), &status);
    if (U_FAILURE(status)) return Utf8(folded);
    decomposed.resize(static_cast<std::size_t>(n));
    std::u16string kept;
    kept.reserve(decomposed.size());
    for (std::size_t i = 0; i < decomposed.size();) {
        UChar32 c;
        // U16_NEXT joins surrogate pairs, so marks outside the Basic Multilingual Plane are tested
        // and dropped too; the code points kept are split back into pairs.
        U16_NEXT(decomposed.data(), i, decomposed.size(), c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        if (U_IS_BMP(c)) {
            kept += static_cast<char16_t>(c);
        } else {
            kept += static_cast<char16_t>(U16_LEAD(c));
            kept += static_cast<char16_t>(U16_TRAIL(c));
        }
    }
    return Utf8(kept);
#endif
}

}  // namespace tavrin
