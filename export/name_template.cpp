/*
 * Turns a naming template into a tree of pieces and then, for each song, into the folder names and
 * file name of its copy. Parse scans the text once and builds Text, Token, Slash and Optional
 * pieces, where an Optional holds the pieces written between braces; the two preset texts also set
 * a layout, which Kind and Foldered report. Parts walks those pieces with the song's values from
 * Value and splits them at each slash. It drops an Optional whose tokens are not all filled, and
 * gives each part a fallback name chosen by the token it consists of.
 */
#include "export/name_template.h"

#include <algorithm>
#include <utility>

#include "export/errors.h"
#include "export/export_plan.h"

namespace tavrin {

namespace {

// Longest first: %albumartist before %album.
constexpr std::pair<std::string_view, int> kTokens[] = {
    {"albumartist", 2}, {"composer", 8}, {"artist", 1}, {"album", 3}, {"title", 0},
    {"track", 4},       {"genre", 7},    {"disc", 5},   {"year", 6},
};

// The number a "3/12" text begins with; 0 for none.
unsigned LeadingNumber(std::string_view text) {
    // Leading spaces are skipped; an empty or all-space text leaves start at npos, so the loop
    // never runs and the result is 0. Digits stop at the first non-digit, so "3/12" gives 3 and "
    // 07" gives 7. Once n passes 100000 no further digit is taken, which keeps the result below
    // about a million, well within unsigned.
    const std::size_t start = text.find_first_not_of(' ');
    unsigned n = 0;
    for (std::size_t i = start; i != std::string_view::npos && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9' || n > 100000) break;
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return n;
}

bool Blank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

// One pass over text, in which each branch advances i past what it consumed. The preset texts are
// parsed into pieces like any other; matching a preset only adds its layout.
Result<NameTemplate> NameTemplate::Parse(std::string_view text) {
    auto bad = [&](std::string why) {
        return Error{ExportError::BadNameTemplate, std::string(text), std::move(why)};
    };
    NameTemplate made;
    made.text_ = std::string(text);
    if (text == kFlat) made.layout_ = Layout::Flat;
    if (text == kOrganized) made.layout_ = Layout::Organized;
    // into is where new pieces go: the top list, or the inner list of the open Optional. The
    // pointer into pieces_.back() stays valid because nothing is pushed onto pieces_ while braces
    // are open.
    std::vector<Piece>* into = &made.pieces_;
    bool inBraces = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '{') {
            if (inBraces) return bad("a { inside another");
            inBraces = true;
            made.pieces_.push_back({Piece::Kind::Optional, {}, Token::Title, {}});
            into = &made.pieces_.back().inner;
            ++i;
        } else if (c == '}') {
            if (!inBraces) return bad("a } without its {");
            inBraces = false;
            into = &made.pieces_;
            ++i;
        } else if (c == '/') {
            into->push_back({Piece::Kind::Slash, {}, Token::Title, {}});
            ++i;
        } else if (c == '%') {
            // "%%" yields a literal "%" as a Text piece.
            if (i + 1 < text.size() && text[i + 1] == '%') {
                into->push_back({Piece::Kind::Text, "%", Token::Title, {}});
                i += 2;
                continue;
            }
            const std::string_view rest = text.substr(i + 1);
            // The first token whose name begins rest wins, so a longer name must come before its
            // own prefix in kTokens. A token may run straight into letters: "%titles" reads as
            // %title followed by the text "s".
            auto known = std::find_if(std::begin(kTokens), std::end(kTokens),
                                      [&](const auto& t) { return rest.starts_with(t.first); });
            // The error quotes only the lowercase letters after "%", so "%Title" reports "% is no
            // token".
            if (known == std::end(kTokens)) {
                std::size_t end = 0;
                while (end < rest.size() && rest[end] >= 'a' && rest[end] <= 'z') ++end;
                return bad("%" + std::string(rest.substr(0, end)) + " is no token");
            }
            into->push_back({Piece::Kind::Token, {}, static_cast<Token>(known->second), {}});
            i += 1 + known->first.size();
        } else {
            // Plain text runs up to the next special character, or to the end, and becomes one
            // Text piece.
            std::size_t end = text.find_first_of("{}/%", i);
            if (end == std::string_view::npos) end = text.size();
            into->push_back(
                {Piece::Kind::Text, std::string(text.substr(i, end - i)), Token::Title, {}});
            i = end;
        }
    }
    if (inBraces) return bad("a { without its }");
    // An empty text, or one ending in "/", leaves no file name: "%artist/" fails here.
    if (made.pieces_.empty() || made.pieces_.back().kind == Piece::Kind::Slash)
        return bad("it ends without a file name");
    return made;
}

bool NameTemplate::Foldered() const {
    // The presets answer by layout alone: Organized is foldered, Flat is not. Any other template
    // is foldered when a slash appears at top level or inside braces, since either splits Parts
    // into more than one name.
    if (layout_ != Layout::Template) return layout_ == Layout::Organized;
    return std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& p) {
        return p.kind == Piece::Kind::Slash ||
               std::any_of(p.inner.begin(), p.inner.end(),
                           [](const Piece& q) { return q.kind == Piece::Kind::Slash; });
    });
}

std::string NameTemplate::AlbumArtistOf(const SongRow& row) {
    if (!Blank(row.AlbumArtist)) return row.AlbumArtist;
    if (row.Stats.Compilation) return "Various Artists";
    return row.Artist;
}

std::string NameTemplate::Value(Token token, const SongRow& row, bool manyDiscs) {
    switch (token) {
        case Token::Title:
            return row.Title;
        case Token::Artist:
            return row.Artist;
        case Token::AlbumArtist:
            return AlbumArtistOf(row);
        case Token::Album:
            return row.Album;
        case Token::Track: {
            // "3/12" gives "03", "12" gives "12", and a text with no number gives an empty value,
            // which drops any Optional holding %track.
            const unsigned n = LeadingNumber(row.Track);
            if (n == 0) return {};
            return (n < 10 ? "0" : "") + std::to_string(n);
        }
        case Token::Disc: {
            // The disc number is unpadded and is empty for a single-disc album, so the "{%disc-}"
            // of kAlbumArtist vanishes for such a song.
            const unsigned n = LeadingNumber(row.Disc);
            return manyDiscs && n > 0 ? std::to_string(n) : std::string();
        }
        case Token::Year:
            return row.Year;
        case Token::Genre:
            return row.Genre;
        case Token::Composer:
            return row.Composer;
    }
    return {};
}

std::vector<std::string> NameTemplate::Parts(const SongRow& row, bool manyDiscs,
                                             std::size_t fileRoom) const {
    // Each part as written, and the one token it is made of alone, if so,
    // whose "Unknown ..." stands in for it when it is empty.
    struct Part {
        std::string text;
        int pieces = 0;
        const Piece* only = nullptr;
    };
    std::vector<Part> parts(1);
    auto add = [&](const Piece& piece, const std::string& value) {
        // A slash, whether at top level or inside braces, closes the current part and opens the
        // next; the last part is the file name.
        if (piece.kind == Piece::Kind::Slash) {
            parts.emplace_back();
            return;
        }
        Part& part = parts.back();
        part.text += value;
        // only points at the piece while the part has exactly one piece and that piece is a token;
        // a second piece of any kind clears it for good.
        part.only = ++part.pieces == 1 && piece.kind == Piece::Kind::Token ? &piece : nullptr;
    };
    for (const Piece& piece : pieces_) {
        if (piece.kind != Piece::Kind::Optional) {
            add(piece,
                piece.kind == Piece::Kind::Token ? Value(piece.token, row, manyDiscs) : piece.text);
            continue;
        }
        // An Optional is kept only when every token in it gives non-blank text. Text and slashes
        // inside it are not checked, so braces that hold no token are always kept.
        const bool whole = std::all_of(piece.inner.begin(), piece.inner.end(), [&](const Piece& p) {
            return p.kind != Piece::Kind::Token || !Blank(Value(p.token, row, manyDiscs));
        });
        if (!whole) continue;
        for (const Piece& p : piece.inner)
            add(p, p.kind == Piece::Kind::Token ? Value(p.token, row, manyDiscs) : p.text);
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool file = i + 1 == parts.size();
        std::string fallback = file ? "Untitled" : "Unknown";
        // With kOrganized and a blank artist, the first part is %artist alone, so its fallback
        // becomes "Unknown Artist". A folder part that mixes text and tokens keeps "Unknown", and
        // the file part keeps "Untitled".
        if (const Piece* only = parts[i].only) {
            switch (only->token) {
                case Token::Artist:
                case Token::AlbumArtist:
                    fallback = "Unknown Artist";
                    break;
                case Token::Album:
                    fallback = "Unknown Album";
                    break;
                case Token::Genre:
                    fallback = "Unknown Genre";
                    break;
                case Token::Composer:
                    fallback = "Unknown Composer";
                    break;
                default:
                    break;
            }
        }
        // Blanks around an empty token ("%track %title" without a track) go.
        std::string_view text = parts[i].text;
        // For an all-space text find_first_not_of gives npos; min caps it at the size, so the
        // whole text is removed instead of reading past its end.
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ')));
        // Each folder name may take 255 bytes; the file name may take only fileRoom.
        names.push_back(SafeName(text, fallback, file ? fileRoom : 255));
    }
    return names;
}

}  // namespace tavrin
