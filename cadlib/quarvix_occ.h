/* The CAD import library: reads IGES and STEP files with OpenCASCADE,
 * tessellates every face and hands the triangles out. The program loads it
 * at run time from its own folder as "quarvix_occ.so".
 *
 * Every face of the model is meshed with a chord tolerance (the largest
 * distance between a triangle and the surface) of 0.01 mm, the resolution
 * of a printer; finer for parts under 100 mm (one ten-thousandth of the
 * diagonal of the part's bounding box), and coarser for parts over 1 m
 * (one hundred-thousandth of the diagonal), which are scaled down before
 * they are printed. The angle tolerance is 0.2 rad. Edges shared by two
 * faces are divided once for both, so a closed solid gives a closed mesh.
 * Faces that OpenCASCADE marks reversed have their triangles turned, so
 * every triangle runs counter-clockwise seen from outside. IGES models,
 * which are often loose faces, are sewn together first, closing gaps up to
 * one ten-thousandth of the diagonal. Lengths are millimetres.
 *
 * OpenCASCADE's readers trust the files they read, and a damaged or cut-off
 * file can crash them; a load therefore reads, sews and tessellates in a
 * child process of its own and takes the triangles back through a pipe, so
 * such a file costs an error code instead of the program. The reader
 * process may use 60 s of processor time and 30 s more per MiB of file,
 * far beyond what a sound file needs, and is not waited for past twice
 * that plus 30 s: a file OpenCASCADE loops on costs QUARVIX_OCC_ERROR_TIME.
 * It never outlives the program.
 *
 * All entry points use the C calling convention. They never throw; a model
 * is used by one thread at a time. */
#ifndef QUARVIX_OCC_H
#define QUARVIX_OCC_H

#include <stdint.h>

#if defined(QUARVIX_OCC_BUILD)
#define QUARVIX_OCC_API __attribute__((visibility("default")))
#else
#define QUARVIX_OCC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of the load entry points. */
enum {
    QUARVIX_OCC_OK = 0,
    QUARVIX_OCC_ERROR_ARGUMENT = 1,      /* no file name */
    QUARVIX_OCC_ERROR_FILE = 2,          /* the file is missing, not a plain file or cannot be read */
    QUARVIX_OCC_ERROR_PARSE = 3,         /* the file is no IGES / STEP file the reader understands */
    QUARVIX_OCC_ERROR_NO_SHAPE = 4,      /* the file holds no shape that could be transferred */
    QUARVIX_OCC_ERROR_MESH = 5,          /* the tessellation failed */
    QUARVIX_OCC_ERROR_MEMORY = 6,        /* out of memory */
    QUARVIX_OCC_ERROR_INTERNAL = 7,      /* OpenCASCADE raised an exception */
    QUARVIX_OCC_ERROR_TOO_LARGE = 8,     /* more triangles than the interface can count */
    QUARVIX_OCC_ERROR_CRASHED = 9,       /* the reader process died (a damaged or cut-off file) */
    QUARVIX_OCC_ERROR_PROCESS = 10,      /* no reader process could be started */
    QUARVIX_OCC_ERROR_TIME = 11          /* the reader process ran out of time (a damaged file it loops on) */
};

/* Error codes of quarvix_occ_gettriangledata. */
enum {
    QUARVIX_OCC_DATA_NO_MODEL = 1,       /* model is NULL */
    QUARVIX_OCC_DATA_NO_BUFFER = 2,      /* buffer is NULL while the model has triangles */
    QUARVIX_OCC_DATA_WRONG_COUNT = 3     /* count differs from quarvix_occ_gettrianglecount */
};

/* Read and tessellate an IGES or STEP file. The file name is a C string in
 * the file system's encoding. Answers the model, or NULL with the reason in
 * *error (one of the load codes above; error may be NULL). */
QUARVIX_OCC_API void* quarvix_occ_loadiges(const char* filename, int32_t* error);
QUARVIX_OCC_API void* quarvix_occ_loadstep(const char* filename, int32_t* error);

/* Frees a model; NULL is ignored. */
QUARVIX_OCC_API void quarvix_occ_free(void* model);

/* The number of triangles of the model, 0 for NULL. */
QUARVIX_OCC_API int32_t quarvix_occ_gettrianglecount(void* model);

/* Copies the triangles into buffer: for each of count triangles x, y, z of
 * corner 1, 2 and 3 (9 floats). count must equal the triangle count.
 * Answers 0, or one of the data codes above (the buffer is then not
 * touched). */
QUARVIX_OCC_API int32_t quarvix_occ_gettriangledata(void* model, float* buffer, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
