// bare_sdl: the bare-SDL2 yardstick of bench/measure.sh for the start-up figure. It does what
// the game must do to show its menu and nothing more: a window of the game's size (given on its
// command line) titled "Windows BGI" at (0,0) on the plain window-surface path the kit takes on
// X11, the menu picture (background.jpg in the working directory) decoded with libjpeg-turbo
// straight into the window surface at (0,0), one update, then it waits for events until closed or
// killed. Usage: bare_sdl WIDTH HEIGHT. Built with the benchmarks when libturbojpeg is there;
// for Windows (bench/measure-windows.sh) against libjpeg-turbo's libjpeg API, the one the
// Windows libraries have, which decodes as fast. For the browser (bench/measure-web.sh) on the
// same libjpeg API, the canvas its window: main hands the thread back after the update, as a page
// must, the runtime kept alive, instead of waiting for events.

#include <SDL.h>
#if __has_include(<turbojpeg.h>)
#include <turbojpeg.h>
#else
#include <jpeglib.h>
#define BARE_LIBJPEG 1
#endif

#include <stdio.h>
#include <stdlib.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

static unsigned char* read_file(const char* path, unsigned long* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    unsigned char* data = NULL;
    long n = -1;
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (data = malloc((size_t)n)) && fread(data, 1, (size_t)n, f) != (size_t)n) {
        free(data);
        data = NULL;
    }
    fclose(f);
    *size = (unsigned long)n;
    return data;
}

#ifdef BARE_LIBJPEG
// A failed decode ends here, back in draw_jpeg.
#include <setjmp.h>
struct bare_error {
    struct jpeg_error_mgr mgr;
    jmp_buf back;
};
static void bare_error_exit(j_common_ptr c) {
    longjmp(((struct bare_error*)c->err)->back, 1);
}

// As the turbojpeg version below, through libjpeg's calls: BGRX rows straight into the surface.
static int draw_jpeg(SDL_Surface* dst, const unsigned char* jpeg, unsigned long size) {
    struct jpeg_decompress_struct d;
    struct bare_error err;
    // Set between setjmp and a longjmp back to it: volatile, or lost.
    SDL_Surface* volatile tmp = NULL;
    volatile int locked = 0, rc = -1;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = bare_error_exit;
    if (setjmp(err.back)) goto done;
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg, size);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d);
    const Uint32 f = dst->format->format;
    SDL_Surface* into = dst;
    if (!((f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888) &&
          (int)d.output_width <= dst->w && (int)d.output_height <= dst->h)) {
        tmp = SDL_CreateRGBSurfaceWithFormat(0, (int)d.output_width, (int)d.output_height, 32,
                                             SDL_PIXELFORMAT_RGB888);
        if (!tmp) goto done;
        into = tmp;
    }
    if (SDL_LockSurface(into) != 0) goto done;
    locked = 1;
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = (JSAMPROW)into->pixels + (size_t)d.output_scanline * (size_t)into->pitch;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    SDL_UnlockSurface(into);
    locked = 0;
    rc = tmp ? SDL_BlitSurface(tmp, NULL, dst, NULL) : 0;
done:
    if (locked) SDL_UnlockSurface(tmp ? tmp : dst);
    jpeg_destroy_decompress(&d);
    SDL_FreeSurface(tmp);
    return rc;
}
#else
// Decodes the JPEG into the surface's top left, clipped to it: straight into its pixels when
// they are 32-bit xRGB (what X11 gives on a 24-bit screen), through a blit otherwise.
static int draw_jpeg(SDL_Surface* dst, const unsigned char* jpeg, unsigned long size) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return -1;
    int w, h, sub, space, rc = -1;
    if (tjDecompressHeader3(tj, jpeg, size, &w, &h, &sub, &space) == 0) {
        const Uint32 f = dst->format->format;
        if ((f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888) && w <= dst->w &&
            h <= dst->h) {
            if (SDL_LockSurface(dst) == 0) {
                rc = tjDecompress2(tj, jpeg, size, dst->pixels, w, dst->pitch, h, TJPF_BGRX, 0);
                SDL_UnlockSurface(dst);
            }
        } else {
            SDL_Surface* tmp = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
            if (tmp) {
                rc = tjDecompress2(tj, jpeg, size, tmp->pixels, w, tmp->pitch, h, TJPF_BGRX, 0);
                if (rc == 0) rc = SDL_BlitSurface(tmp, NULL, dst, NULL);
                SDL_FreeSurface(tmp);
            }
        }
    }
    tjDestroy(tj);
    return rc;
}
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bare_sdl WIDTH HEIGHT\n");
        return 64;
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* win =
        SDL_CreateWindow("Windows BGI", 0, 0, atoi(argv[1]), atoi(argv[2]), SDL_WINDOW_SHOWN);
    SDL_Surface* surface = win ? SDL_GetWindowSurface(win) : NULL;
    if (!surface) {
        fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
        return 1;
    }
    unsigned long size = 0;
    unsigned char* jpeg = read_file("background.jpg", &size);
    if (!jpeg || draw_jpeg(surface, jpeg, size) != 0)
        fprintf(stderr, "bare_sdl: cannot draw background.jpg\n");
    free(jpeg);
    SDL_UpdateWindowSurface(win);
#ifdef __EMSCRIPTEN__
    emscripten_exit_with_live_runtime();
#endif
    SDL_Event e;
    while (SDL_WaitEvent(&e))
        if (e.type == SDL_QUIT) break;
    SDL_Quit();
    return 0;
}
