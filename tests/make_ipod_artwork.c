/* Makes an iPod with album art through libgpod, for the artwork reader's tests:
 * libgpod sets up the iPod folder for a model (a SysInfo naming it, which decides
 * the thumbnail formats), scales each picture into them with gdk-pixbuf, and writes
 * the iTunesDB, the ArtworkDB and its .ithmb files. The same pictures also go into
 * the iPod's Photo Database, whose large thumbnails are YUV.
 *
 * Usage: make_ipod_artwork ROOT MODEL PICTURE...
 *   MODEL    a model number libgpod knows: MA002 (iPod video), MB029 (iPod classic)
 *   PICTURE  WIDTHxHEIGHT:TL,TR,BL,BR, four colours RRGGBB for the quarters, and after
 *            an "@" what the iPod knew of its song: STARS,PLAYS,ADDED,KIND (ADDED in
 *            seconds since 1970, KIND audio, podcast, audiobook or video)
 * Song i (1-based) is titled "Song i" with picture i; one more, "No Art", has none. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gpod/itdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GdkPixbuf* make_picture(const char* shape) {
    int width, height, consumed = 0;
    unsigned colours[4];
    if (sscanf(shape, "%dx%d:%6x,%6x,%6x,%6x%n", &width, &height, &colours[0], &colours[1],
               &colours[2], &colours[3], &consumed) != 6 ||
        shape[consumed] != '\0' || width < 2 || height < 2)
        return NULL;
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned c = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            guchar* p = pixels + y * stride + x * 3;
            p[0] = c >> 16 & 255;
            p[1] = c >> 8 & 255;
            p[2] = c & 255;
        }
    }
    return picture;
}

static int fail(const char* what, GError* error) {
    fprintf(stderr, "make_ipod_artwork: %s: %s\n", what, error ? error->message : "failed");
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: make_ipod_artwork ROOT MODEL WIDTHxHEIGHT:TL,TR,BL,BR...\n");
        return 2;
    }
    const char* root = argv[1];
    GError* error = NULL;
    /* The databases of an iPod classic carry a checksum made from the iPod's
     * FireWire id, which a SysInfo written beforehand gives. */
    gchar* device = g_build_filename(root, "iPod_Control", "Device", NULL);
    gchar* sysinfo = g_build_filename(device, "SysInfo", NULL);
    gchar* text = g_strdup_printf("ModelNumStr: %s\nFirewireGuid: 0x000A270012345678\n", argv[2]);
    if (g_mkdir_with_parents(device, 0755) != 0 || !g_file_set_contents(sysinfo, text, -1, &error))
        return fail("SysInfo", error);
    g_free(text);
    g_free(sysinfo);
    g_free(device);
    if (!itdb_init_ipod(root, NULL, "Artwork iPod", &error)) return fail("init", error);
    Itdb_iTunesDB* db = itdb_parse(root, &error);
    if (!db) return fail("parse", error);
    Itdb_PhotoDB* photos = itdb_photodb_create(root);
    if (!photos) return fail("photo database", NULL);

    Itdb_Playlist* master = itdb_playlist_mpl(db);
    for (int i = 3; i <= argc; ++i) {
        Itdb_Track* t = itdb_track_new();
        int number = i - 2;
        t->title = i < argc ? g_strdup_printf("Song %d", number) : g_strdup("No Art");
        t->artist = g_strdup("Painter");
        t->album = g_strdup_printf("Album %d", number);
        t->filetype = g_strdup("MPEG audio file");
        t->ipod_path = g_strdup_printf(":iPod_Control:Music:F00:S%03d.mp3", number);
        t->tracklen = 1000;
        itdb_track_add(db, t, -1);
        itdb_playlist_add_track(master, t, -1);
        if (i == argc) break;
        gchar* shape = g_strdup(argv[i]);
        gchar* known = strchr(shape, '@');
        if (known) {
            *known++ = '\0';
            unsigned stars = 0, plays = 0;
            long long added = 0;
            char kind[16] = "";
            if (sscanf(known, "%u,%u,%lld,%15s", &stars, &plays, &added, kind) != 4) {
                fprintf(stderr, "make_ipod_artwork: cannot read '%s'\n", known);
                return 2;
            }
            t->rating = stars * ITDB_RATING_STEP;
            t->playcount = plays;
            t->time_added = (time_t)added;
            t->mediatype = strcmp(kind, "podcast") == 0     ? ITDB_MEDIATYPE_PODCAST
                           : strcmp(kind, "audiobook") == 0 ? ITDB_MEDIATYPE_AUDIOBOOK
                           : strcmp(kind, "video") == 0     ? ITDB_MEDIATYPE_MOVIE
                                                            : ITDB_MEDIATYPE_AUDIO;
        }
        GdkPixbuf* picture = make_picture(shape);
        g_free(shape);
        if (!picture) {
            fprintf(stderr, "make_ipod_artwork: cannot read the picture '%s'\n", argv[i]);
            return 2;
        }
        if (!itdb_track_set_thumbnails_from_pixbuf(t, picture)) return fail("thumbnails", NULL);
        /* libgpod 0.8.3 refuses a photo given as a pixbuf; it takes a PNG's bytes. */
        gchar* png = NULL;
        gsize png_size = 0;
        if (!gdk_pixbuf_save_to_buffer(picture, &png, &png_size, "png", &error, NULL))
            return fail("png", error);
        if (!itdb_photodb_add_photo_from_data(photos, (const guchar*)png, png_size, -1, 0, &error))
            return fail("photo", error);
        g_free(png);
        g_object_unref(picture);
    }
    if (!itdb_write(db, &error)) return fail("write", error);
    if (!itdb_photodb_write(photos, &error)) return fail("write photos", error);
    itdb_photodb_free(photos);
    itdb_free(db);
    return 0;
}
