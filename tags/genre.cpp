/*
 * Maps ID3 genre numbers to names and resolves the genre references that a genre frame's text may
 * carry. GenreName indexes a fixed table of 148 names by number. DecodeGenre first tries the whole
 * text as a bare number. It then tries the part between the first '(' and the first ')' as a
 * number or as one of the codes RX and CR, and otherwise hands the text back as it came.
 * ParseGenreNumber does the number reading for both tries, trimming blanks and taking one sign.
 */
#include "tags/genre.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstddef>

namespace tavrin {

namespace {

// A name's position is its genre number: entry 0 is Blues, entry 17 is Rock and entry 147, the
// last, is SynthPop. GenreName checks against the array's size, so adding a name here needs the
// size raised and widens the range of accepted numbers. Names are returned exactly as written
// here.
constexpr std::array<std::string_view, 148> kGenres = {"Blues",
                                                       "Classic Rock",
                                                       "Country",
                                                       "Dance",
                                                       "Disco",
                                                       "Funk",
                                                       "Grunge",
                                                       "Hip-Hop",
                                                       "Jazz",
                                                       "Metal",
                                                       "New Age",
                                                       "Oldies",
                                                       "Other",
                                                       "Pop",
                                                       "R&B",
                                                       "Rap",
                                                       "Reggae",
                                                       "Rock",
                                                       "Techno",
                                                       "Industrial",
                                                       "Alternative",
                                                       "Ska",
                                                       "Death Metal",
                                                       "Pranks",
                                                       "Soundtrack",
                                                       "Euro-Techno",
                                                       "Ambient",
                                                       "Trip-Hop",
                                                       "Vocal",
                                                       "Jazz+Funk",
                                                       "Fusion",
                                                       "Trance",
                                                       "Classical",
                                                       "Instrumental",
                                                       "Acid",
                                                       "House",
                                                       "Game",
                                                       "Sound Clip",
                                                       "Gospel",
                                                       "Noise",
                                                       "Alt. Rock",
                                                       "Bass",
                                                       "Soul",
                                                       "Punk",
                                                       "Space",
                                                       "Meditative",
                                                       "Instrumental Pop",
                                                       "Instrumental Rock",
                                                       "Ethnic",
                                                       "Gothic",
                                                       "Darkwave",
                                                       "Techno-Industrial",
                                                       "Electronic",
                                                       "Pop-Folk",
                                                       "Eurodance",
                                                       "Dream",
                                                       "Southern Rock",
                                                       "Comedy",
                                                       "Cult",
                                                       "Gangsta",
                                                       "Top 40",
                                                       "Christian Rap",
                                                       "Pop/Funk",
                                                       "Jungle",
                                                       "Native American",
                                                       "Cabaret",
                                                       "New Wave",
                                                       "Psychadelic",
                                                       "Rave",
                                                       "Showtunes",
                                                       "Trailer",
                                                       "Lo-Fi",
                                                       "Tribal",
                                                       "Acid Punk",
                                                       "Acid Jazz",
                                                       "Polka",
                                                       "Retro",
                                                       "Musical",
                                                       "Rock & Roll",
                                                       "Hard Rock",
                                                       "Folk",
                                                       "Folk-Rock",
                                                       "National Folk",
                                                       "Swing",
                                                       "Fast Fusion",
                                                       "Bebob",
                                                       "Latin",
                                                       "Revival",
                                                       "Celtic",
                                                       "Bluegrass",
                                                       "Avantgarde",
                                                       "Gothic Rock",
                                                       "Progressive Rock",
                                                       "Psychedelic Rock",
                                                       "Symphonic Rock",
                                                       "Slow Rock",
                                                       "Big Band",
                                                       "Chorus",
                                                       "Easy Listening",
                                                       "Acoustic",
                                                       "Humour",
                                                       "Speech",
                                                       "Chanson",
                                                       "Opera",
                                                       "Chamber Music",
                                                       "Sonata",
                                                       "Symphony",
                                                       "Booty Bass",
                                                       "Primus",
                                                       "Porn Groove",
                                                       "Satire",
                                                       "Slow Jam",
                                                       "Club",
                                                       "Tango",
                                                       "Samba",
                                                       "Folklore",
                                                       "Ballad",
                                                       "Power Ballad",
                                                       "Rhythmic Soul",
                                                       "Freestyle",
                                                       "Duet",
                                                       "Punk Rock",
                                                       "Drum Solo",
                                                       "A capella",
                                                       "Euro-House",
                                                       "Dance Hall",
                                                       "Goa",
                                                       "Drum & Bass",
                                                       "Club-House",
                                                       "Hardcore",
                                                       "Terror",
                                                       "Indie",
                                                       "BritPop",
                                                       "Afro-Punk",
                                                       "Polsk Punk",
                                                       "Beat",
                                                       "Christian Gangsta",
                                                       "Heavy Metal",
                                                       "Black Metal",
                                                       "Crossover",
                                                       "Contemporary C",
                                                       "Christian Rock",
                                                       "Merengue",
                                                       "Salsa",
                                                       "Thrash Metal",
                                                       "Anime",
                                                       "JPop",
                                                       "SynthPop"};

// Only space and tab count as blanks; a newline or other whitespace around a number makes the text
// no number, so it is kept as text.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Whole decimal number with an optional sign and blanks around it; values that
// do not fit become out of range, which the table lookup then rejects.
bool ParseGenreNumber(std::string_view s, long long& value) {
    // Blanks are trimmed from both ends first: " 17 " reads as 17, and text made only of blanks
    // trims to nothing and fails the empty check below.
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    s = s.substr(b, e - b);
    bool negative = false;
    // At most one sign is taken: in "+-5" the '+' goes, and the '-' that remains then fails the
    // digit check, so the text is no number.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    // Every remaining character must be a digit, so "17a", "1 7" or "1.0" is no number, and
    // DecodeGenre goes on to its other tries.
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    unsigned long long v = 0;
    // On digits alone, from_chars fails only by overflow. Both that case and any value above a
    // million clamp to 1000000. For example, a twenty-digit run gives 1000000, which lies far past
    // entry 147, so GenreName rejects it just as it would the real value.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || v > 1000000) v = 1000000;  // far outside the table either way
    // Negating cannot overflow since v is at most 1000000; a negative number then misses the
    // table, while "-0" yields 0 and so names Blues.
    value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return true;
}

}  // namespace

// Any long long is accepted: negatives and numbers at or past the table size give the empty
// string, which callers read as not a genre.
std::string GenreName(long long number) {
    if (number < 0 || number >= static_cast<long long>(kGenres.size())) return {};
    return std::string(kGenres[static_cast<std::size_t>(number)]);
}

std::string DecodeGenre(std::string_view text) {
    // The bare-number try comes first: "17" and " 17 " give Rock. "200" parses but misses the
    // table, then falls through to the parenthesis search, finds none and comes back as "200". On
    // a hit, GenreName runs twice, once to test and once to build the result.
    long long number = 0;
    // ID3v2.4 names an ID3v1 genre by its bare number, and taggers write it so
    // in earlier versions too.
    if (ParseGenreNumber(text, number) && !GenreName(number).empty()) return GenreName(number);
    // Only the first '(' and the first ')' count. "(17)(RX)" gives Rock alone, and "Pop (17)"
    // gives Rock too: once the inside resolves, the text around the parentheses is dropped.
    std::size_t open = text.find('(');
    std::size_t close = text.find(')');
    // A ')' ahead of the first '(' counts as no reference even where a later pair exists, so
    // ")(17)" comes back unchanged, as does any text missing either parenthesis.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::string(text);
    }
    // inner holds the characters strictly between the two. "()" gives an empty inner, which is
    // neither a number nor a code, so it comes back unchanged. Blanks inside are trimmed by the
    // number parse, so "( 17 )" gives Rock.
    std::string_view inner = text.substr(open + 1, close - open - 1);
    // A number the table lacks ("Soundtrack (2004)") is the genre's own text.
    if (ParseGenreNumber(inner, number) && !GenreName(number).empty()) return GenreName(number);
    // The codes must match exactly, case and spacing included: "(rx)" or "( RX )" is returned as
    // written.
    if (inner == "RX") return "Remix";
    if (inner == "CR") return "Cover";
    // Reached when the parentheses hold something that resolves to nothing; for example,
    // "Soundtrack (2004)", where 2004 lies past the table, keeps its whole text.
    return std::string(text);
}

}  // namespace tavrin
