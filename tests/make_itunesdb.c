/* Writes an iPod database with libgpod, the library other iPod programs use,
 * for the reader's tests: three songs with Unicode texts, the master playlist
 * and two playlists of the user. Usage: make_itunesdb OUTPUT
 *
 * Or the songs and playlists of a whole generated iPod, from a text file of
 * tab-separated lines:
 *   song      LOCATION  TITLE  ARTIST  ALBUM  FILETYPE  LENGTH_MS  TRACK_NUMBER
 *             [STARS  PLAYS  ADDED  KIND
 *              [ALBUM_ARTIST  GENRE  TRACK_COUNT  DISC  DISC_COUNT  YEAR]]
 * (ADDED in seconds since 1970; KIND audio, podcast, audiobook or video)
 *   playlist  NAME      SONGS (1-based numbers of the song lines, blank-separated)
 * Usage: make_itunesdb --songs LIST OUTPUT */
#include <gpod/itdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One fixed song for the default database. main copies every text with g_strdup, except that an
   empty composer or comment leaves that field unset instead of holding an empty string. */
struct song {
    const char *title, *artist, *album, *genre, *composer, *comment, *filetype, *path;
    int number, count, year, length_ms, bitrate, samplerate;
};

/* The texts are UTF-8 bytes written as escapes. Where a letter that is also a hex digit follows an
   escape, as "b" or "c" here, the literal is split in two, since otherwise the escape would take
   that letter into itself. The third song has track number, count and year all 0. */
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

/* Returns the exit status: 1 with libgpod's message when itdb_write_file fails, else 0 after
   freeing the database, which callers must not touch afterwards. */
static int write_db(Itdb_iTunesDB* db, const char* output) {
    GError* error = NULL;
    if (!itdb_write_file(db, output, &error)) {
        fprintf(stderr, "make_itunesdb: %s\n", error ? error->message : "cannot write");
        return 1;
    }
    itdb_free(db);
    return 0;
}

/* Builds a database from the list and writes it to output. Song lines go into the database, the
   master playlist and the tracks array, so a playlist line can name songs by their 1-based place
   among the song lines read before it; a number naming a later song is refused. The first bad line
   stops everything: the result is 2, the database is freed and nothing is written. A list that
   cannot be read gives 1. */
static int from_list(const char* list, const char* output) {
    gchar* text = NULL;
    GError* error = NULL;
    if (!g_file_get_contents(list, &text, NULL, &error)) {
        fprintf(stderr, "make_itunesdb: %s\n", error->message);
        return 1;
    }
    Itdb_iTunesDB* db = itdb_new();
    /* The master playlist is created, marked as master and added first, before any song or other
       playlist. */
    Itdb_Playlist* master = itdb_playlist_new("Generated iPod", FALSE);
    itdb_playlist_set_mpl(master);
    itdb_playlist_add(db, master, -1);
    /* Holds borrowed pointers: the tracks belong to db, so freeing this array at the end releases
       only its own storage. */
    GPtrArray* tracks = g_ptr_array_new();
    gchar** lines = g_strsplit(text, "\n", -1);
    int status = 0;
    /* The status test in the loop condition makes the first error end the walk over the lines. */
    for (gchar** line = lines; *line && status == 0; ++line) {
        /* Blank lines are skipped, including the empty last piece that g_strsplit leaves after a
           final newline. */
        if (**line == '\0') continue;
        gchar** f = g_strsplit(*line, "\t", -1);
        guint n = g_strv_length(f);
        /* The three song shapes have 8, 12 or 18 tab-separated fields. A song line with 10 fields,
           or a playlist line with other than 3, falls through to the error branch. */
        if ((n == 8 || n == 12 || n == 18) && strcmp(f[0], "song") == 0) {
            Itdb_Track* t = itdb_track_new();
            t->ipod_path = g_strdup(f[1]);
            t->title = g_strdup(f[2]);
            t->artist = g_strdup(f[3]);
            t->album = g_strdup(f[4]);
            t->filetype = g_strdup(f[5]);
            /* atoi turns a non-number into 0 without an error, so a bad length or track number is
               written as 0. */
            t->tracklen = atoi(f[6]);
            t->track_nr = atoi(f[7]);
            /* An 18-field line also carries the four fields of the 12-field shape, which the next
               block reads for it too. */
            if (n == 18) {
                t->albumartist = g_strdup(f[12]);
                t->genre = g_strdup(f[13]);
                t->tracks = atoi(f[14]);
                t->cd_nr = atoi(f[15]);
                t->cds = atoi(f[16]);
                t->year = atoi(f[17]);
            }
            if (n >= 12) {
                /* Stars are scaled by libgpod's rating step: 3 stars become 3 * ITDB_RATING_STEP. */
                t->rating = (guint32)atoi(f[8]) * ITDB_RATING_STEP;
                t->playcount = (guint32)atoi(f[9]);
                t->time_added = (time_t)atoll(f[10]);
                /* Any KIND other than podcast, audiobook or video, a misspelling included, becomes
                   audio. */
                t->mediatype = strcmp(f[11], "podcast") == 0     ? ITDB_MEDIATYPE_PODCAST
                               : strcmp(f[11], "audiobook") == 0 ? ITDB_MEDIATYPE_AUDIOBOOK
                               : strcmp(f[11], "video") == 0     ? ITDB_MEDIATYPE_MOVIE
                                                                 : ITDB_MEDIATYPE_AUDIO;
            }
            itdb_track_add(db, t, -1);
            itdb_playlist_add_track(master, t, -1);
            /* The song on the k-th song line lands at index k - 1, the index the playlist lines
               use. */
            g_ptr_array_add(tracks, t);
        } else if (n == 3 && strcmp(f[0], "playlist") == 0) {
            Itdb_Playlist* p = itdb_playlist_new(f[1], FALSE);
            itdb_playlist_add(db, p, -1);
            /* Song numbers are split on single spaces. A run of spaces leaves empty pieces, which
               the next check skips. */
            gchar** numbers = g_strsplit(f[2], " ", -1);
            for (gchar** k = numbers; *k && status == 0; ++k) {
                if (**k == '\0') continue;
                int i = atoi(*k);
                /* A piece that is not a number reads as 0 and is refused like 0. With two songs
                   read so far, "3" is refused as well. */
                if (i < 1 || (guint)i > tracks->len) {
                    fprintf(stderr, "make_itunesdb: no song %s for %s\n", *k, f[1]);
                    status = 2;
                } else {
                    itdb_playlist_add_track(p, g_ptr_array_index(tracks, i - 1), -1);
                }
            }
            g_strfreev(numbers);
        } else {
            fprintf(stderr, "make_itunesdb: cannot read the line: %s\n", *line);
            status = 2;
        }
        g_strfreev(f);
    }
    g_strfreev(lines);
    g_free(text);
    g_ptr_array_free(tracks, TRUE);
    /* On an error the database is freed without writing, so the output file is left as it was. */
    if (status != 0) {
        itdb_free(db);
        return status;
    }
    return write_db(db, output);
}

int main(int argc, char** argv) {
    /* The --songs form needs exactly four arguments. Anything else but a single OUTPUT prints the
       usage and exits with 2. */
    if (argc == 4 && strcmp(argv[1], "--songs") == 0) return from_list(argv[2], argv[3]);
    if (argc != 2) {
        fprintf(stderr, "usage: make_itunesdb OUTPUT | make_itunesdb --songs LIST OUTPUT\n");
        return 2;
    }
    Itdb_iTunesDB* db = itdb_new();
    Itdb_Playlist* master = itdb_playlist_new("Orlune's iPod", FALSE);
    itdb_playlist_set_mpl(master);
    itdb_playlist_add(db, master, -1);
    Itdb_Playlist* trip = itdb_playlist_new("Road Trip", FALSE);
    itdb_playlist_add(db, trip, -1);
    /* A playlist with no tracks, added after the master and Road Trip. */
    itdb_playlist_add(db, itdb_playlist_new("Empty", FALSE), -1);

    Itdb_Track* tracks[3];
    for (int i = 0; i < 3; ++i) {
        const struct song* s = &songs[i];
        Itdb_Track* t = itdb_track_new();
        t->title = g_strdup(s->title);
        t->artist = g_strdup(s->artist);
        t->album = g_strdup(s->album);
        t->genre = g_strdup(s->genre);
        /* Composer and comment stay unset where the table holds an empty string, as for the second
           and third songs. */
        if (*s->composer) t->composer = g_strdup(s->composer);
        if (*s->comment) t->comment = g_strdup(s->comment);
        t->filetype = g_strdup(s->filetype);
        t->ipod_path = g_strdup(s->path);
        t->track_nr = s->number;
        t->tracks = s->count;
        t->year = s->year;
        t->tracklen = s->length_ms;
        t->bitrate = s->bitrate;
        /* The table's sample rates, 44100 and 48000, fit the 16-bit field. */
        t->samplerate = (guint16)s->samplerate;
        t->size = 1000000;
        itdb_track_add(db, t, -1);
        itdb_playlist_add_track(master, t, -1);
        tracks[i] = t;
    }
    /* What the iPod knew of the first song, and a podcast: the reader's
     * ratings, counts, times and kinds are checked against these. */
    tracks[0]->rating = 4 * ITDB_RATING_STEP;
    /* The counts and times below go to the first song only; the times are seconds since 1970. */
    tracks[0]->playcount = 12;
    tracks[0]->skipcount = 3;
    tracks[0]->time_added = 1100000000;
    tracks[0]->time_played = 1200000000;
    tracks[0]->last_skipped = 1210000000;
    tracks[0]->compilation = 1;
    tracks[0]->albumartist = g_strdup("Various Artists");
    tracks[0]->mediatype = ITDB_MEDIATYPE_AUDIO;
    /* The second song is the podcast; the third keeps whatever media type itdb_track_new gave it. */
    tracks[1]->mediatype = ITDB_MEDIATYPE_PODCAST;
    /* Out of the master's order, so that the ids are what ties them. */
    itdb_playlist_add_track(trip, tracks[2], -1);
    itdb_playlist_add_track(trip, tracks[0], -1);

    /* db must not be used after this call, since write_db frees it on success. */
    return write_db(db, argv[1]);
}
