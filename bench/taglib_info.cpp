// The TagLib peer of `tavrin-cli info --json`: for each file named on the
// command line, the same tag fields and audio properties, one line per file.

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>

#include <cstdio>
#include <string>

namespace {

// The ID3v2 frames reported, in this order. Each becomes one tab-separated column, so this order
// fixes the layout of every line.
constexpr const char* kFrames[] = {"TPE1", "TALB", "TIT2", "TDRC", "TCON", "COMM",
                                   "TRCK", "TENC", "WXXX", "TCOP", "TCOM", "TOPE"};

// Gives the text of the first frame with this ID, as UTF-8 through to8Bit(true). It is empty when
// there is no tag or no such frame, so the column is still there.
std::string FrameText(TagLib::ID3v2::Tag* tag, const char* id) {
    if (tag == nullptr) return {};
    const TagLib::ID3v2::FrameList& list = tag->frameListMap()[id];
    return list.isEmpty() ? std::string() : list.front()->toString().to8Bit(true);
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        // The true argument asks TagLib to read the audio properties, at its Average read style.
        TagLib::MPEG::File file(argv[i], true, TagLib::AudioProperties::Average);
        // An unreadable file sets the exit status to 1 but still goes on to print its line.
        if (!file.isValid()) {
            std::fprintf(stderr, "taglib_info: cannot read %s\n", argv[i]);
            status = 1;
        }
        std::string line = argv[i];
        TagLib::ID3v2::Tag* tag = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
        line += tag != nullptr ? "\ttag" : "\tnone";
        for (const char* id : kFrames) line += "\t" + FrameText(tag, id);
        // When there are no properties, these nine columns are left out rather than padded.
        // Booleans print as 1 or 0 through std::to_string, and version and channel mode print as
        // their enum integers.
        if (const TagLib::MPEG::Properties* p = file.audioProperties()) {
            line += "\t" + std::to_string(static_cast<int>(p->version())) + "/" +
                    std::to_string(p->layer()) + "\t" + std::to_string(p->protectionEnabled()) +
                    "\t" + std::to_string(p->bitrate()) + "\t" + std::to_string(p->sampleRate()) +
                    "\t" + std::to_string(p->xingHeader() != nullptr) + "\t" +
                    std::to_string(static_cast<int>(p->channelMode())) + "\t" +
                    std::to_string(p->isCopyrighted()) + "\t" + std::to_string(p->isOriginal()) +
                    "\t" + std::to_string(p->lengthInSeconds());
        }
        // Whether an ID3v1 tag is present, and the file's length in bytes, close every line.
        line += "\t" + std::to_string(file.hasID3v1Tag()) + "\t" + std::to_string(file.length());
        std::puts(line.c_str());
    }
    return status;
}
