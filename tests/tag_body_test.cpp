#include <gtest/gtest.h>

#include <array>

#include "base/byte_source.h"
#include "tags/tag_body.h"
#include "tests/byte_builder.h"

namespace tavrin {
namespace {

using namespace test;

// Bytes that differ from their neighbours, so a shifted window shows.
Bytes Counting(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return out;
}

Bytes PeekBytes(TagBody& body, std::int64_t pos, std::size_t n, std::int64_t readAhead = 0) {
    Bytes out(n, 0);
    body.Peek(pos, out, readAhead);
    return out;
}

TEST(TagBody, SmallBodyIsOneReadAndZerosPastTheSource) {
    const Bytes file = Str("HEAD") + Counting(100);
    struct Case {
        const char* what;
        std::int64_t length;  // what the tag claims
        std::int64_t pos;
        Bytes want;
    } cases[] = {
        {"inside", 100, 10, Bytes(file.begin() + 14, file.begin() + 18)},
        {"straddles the end", 200, 98, Bytes{file[102], file[103], 0, 0}},
        {"past the end", 200, 150, Zeros(4)},
    };
    for (const Case& c : cases) {
        MemorySource memory(file);
        CountingSource source(memory);
        TagBody body(source, 4, c.length);
        body.Load();
        EXPECT_EQ(PeekBytes(body, c.pos, 4), c.want) << c.what;
        EXPECT_EQ(source.Reads(), 1) << c.what;
    }
}

TEST(TagBody, ContentIsCutToTheSourcePlusPadding) {
    const Bytes file = Counting(40000);
    MemorySource source(file);
    TagBody body(source, 0, 1 << 28);  // a tag that claims far more than there is
    body.Load();
    std::span<std::uint8_t> near = body.Content(100, 50, 0);
    EXPECT_EQ(Bytes(near.begin(), near.end()), Bytes(file.begin() + 100, file.begin() + 150));
    std::span<std::uint8_t> over = body.Content(39990, 1000, 0);
    ASSERT_EQ(over.size(), 10u + TagBody::kZeroPad);
    EXPECT_EQ(Bytes(over.begin(), over.begin() + 10), Bytes(file.end() - 10, file.end()));
    EXPECT_EQ(Bytes(over.begin() + 10, over.end()), Zeros(TagBody::kZeroPad));
    // Past the end only the padding is left.
    std::span<std::uint8_t> beyond = body.Content(50000, 100, 0);
    EXPECT_EQ(Bytes(beyond.begin(), beyond.end()), Zeros(TagBody::kZeroPad));
}

TEST(TagBody, FarJumpsReadOnlyWhatIsAsked) {
    // Walking frame headers across a large frame never reads the frame.
    const Bytes file = Counting(300000);
    MemorySource source(file);
    TagBody body(source, 0, static_cast<std::int64_t>(file.size()));
    body.Load();
    EXPECT_EQ(source.BytesRead(), 0u);
    EXPECT_EQ(PeekBytes(body, 0, 10), Bytes(file.begin(), file.begin() + 10));
    EXPECT_EQ(PeekBytes(body, 200000, 4, 6), Bytes(file.begin() + 200000, file.begin() + 200004));
    EXPECT_EQ(PeekBytes(body, 200000, 10), Bytes(file.begin() + 200000, file.begin() + 200010));
    EXPECT_EQ(source.BytesRead(), 20u);
}

TEST(TagBody, HeadersCloseTogetherGrowTheWindow) {
    const Bytes file = Counting(1 << 20);
    MemorySource memory(file);
    CountingSource source(memory);
    TagBody body(source, 0, static_cast<std::int64_t>(file.size()));
    body.Load();
    // A header every 11 bytes, as a run of one-byte frames would give.
    for (std::int64_t pos = 0; pos + 10 <= std::int64_t(file.size()); pos += 11) {
        auto at = static_cast<std::size_t>(pos);
        ASSERT_EQ(PeekBytes(body, pos, 10), Bytes(file.begin() + at, file.begin() + at + 10))
            << pos;
    }
    EXPECT_LE(source.Reads(), static_cast<int>(file.size() / TagBody::kMaxReadAhead) + 24);
    EXPECT_LE(memory.BytesRead(), file.size() + file.size() / 8);
}

TEST(TagBody, UnsynchronisedBodyIsDecodedInOneAllocation) {
    struct Case {
        const char* what;
        std::size_t step;  // an FF 00 pair every step bytes
        bool claimsMore;   // the tag claims more bytes than the source holds
    } cases[] = {
        {"many pairs", 1000, false},
        {"many pairs, cut short", 1000, true},
        {"two pairs", 100000, false},
        {"two pairs, cut short", 100000, true},
    };
    for (const Case& c : cases) {
        Bytes file = Counting(200000);  // holds no FF 00 of its own
        Bytes decoded;
        for (std::size_t i = 0; i < file.size(); i += c.step) {
            file[i] = 0xFF;
            file[i + 1] = 0x00;
        }
        for (std::size_t i = 0; i < file.size(); ++i) {
            if (i % c.step != 1) decoded.push_back(file[i]);
        }
        const std::int64_t removed = std::int64_t(file.size() - decoded.size());
        const std::int64_t length = c.claimsMore ? 1 << 27 : std::int64_t(file.size());
        MemorySource source(file);
        TagBody body(source, 0, length);
        body.LoadUnsynchronised();
        EXPECT_EQ(body.Length(), length - removed) << c.what;
        EXPECT_EQ(PeekBytes(body, 998, 4), Bytes(decoded.begin() + 998, decoded.begin() + 1002))
            << c.what;
        std::int64_t last = std::int64_t(decoded.size()) - 2;
        EXPECT_EQ(PeekBytes(body, last, 4),
                  (Bytes{decoded[decoded.size() - 2], decoded.back(), 0, 0}))
            << c.what;
        // Room for the bytes read, one zero and the padding: never regrown to twice that.
        EXPECT_LE(body.WindowCapacity(), file.size() + 1 + TagBody::kZeroPad) << c.what;
    }
}

}  // namespace
}  // namespace tavrin
