/* Writes an iPod database with libgpod, the library other iPod programs use,
 * for the reader's tests: three songs with Unicode texts, the master playlist
 * and two playlists of the user. Usage: make_itunesdb OUTPUT */
#include <gpod/itdb.h>
#include <stdio.h>

struct song {
    const char *title, *artist, *album, *genre, *composer, *comment, *filetype, *path;
    int number, count, year, length_ms, bitrate, samplerate;
};

static const struct song songs[] = {
    {"Intro",
     "\xc3\x86r\xc3\xb8sk\xc3\xb8"
     "bing Band",
     "\xc3\x9cn\xc3\xaf"
     "code",
     "Rock", "Zo\xc3\xab", "first", "MPEG audio file", ":iPod_Control:Music:F00:AAAA.mp3", 3, 12,
     1999, 215000, 192, 44100},
    {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",
     "Tokyo", "J-Pop", "", "", "AAC audio file", ":iPod_Control:Music:F07:ABCD.m4a", 1, 1, 2005,
     180500, 256, 48000},
    {"Smile \xf0\x9f\x98\x80", "Lossless", "Rips", "Jazz", "", "", "Apple Lossless audio file",
     ":iPod_Control:Music:F12:WXYZ.m4a", 0, 0, 0, 60000, 900, 44100},
};

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_itunesdb OUTPUT\n");
        return 2;
    }
    Itdb_iTunesDB* db = itdb_new();
    Itdb_Playlist* master = itdb_playlist_new("Orlune's iPod", FALSE);
    itdb_playlist_set_mpl(master);
    itdb_playlist_add(db, master, -1);
    Itdb_Playlist* trip = itdb_playlist_new("Road Trip", FALSE);
    itdb_playlist_add(db, trip, -1);
    itdb_playlist_add(db, itdb_playlist_new("Empty", FALSE), -1);

    Itdb_Track* tracks[3];
    for (int i = 0; i < 3; ++i) {
        const struct song* s = &songs[i];
        Itdb_Track* t = itdb_track_new();
        t->title = g_strdup(s->title);
        t->artist = g_strdup(s->artist);
        t->album = g_strdup(s->album);
        t->genre = g_strdup(s->genre);
        if (*s->composer) t->composer = g_strdup(s->composer);
        if (*s->comment) t->comment = g_strdup(s->comment);
        t->filetype = g_strdup(s->filetype);
        t->ipod_path = g_strdup(s->path);
        t->track_nr = s->number;
        t->tracks = s->count;
        t->year = s->year;
        t->tracklen = s->length_ms;
        t->bitrate = s->bitrate;
        t->samplerate = (guint16)s->samplerate;
        t->size = 1000000;
        itdb_track_add(db, t, -1);
        itdb_playlist_add_track(master, t, -1);
        tracks[i] = t;
    }
    /* Out of the master's order, so that the ids are what ties them. */
    itdb_playlist_add_track(trip, tracks[2], -1);
    itdb_playlist_add_track(trip, tracks[0], -1);

    GError* error = NULL;
    if (!itdb_write_file(db, argv[1], &error)) {
        fprintf(stderr, "make_itunesdb: %s\n", error ? error->message : "cannot write");
        return 1;
    }
    itdb_free(db);
    return 0;
}
