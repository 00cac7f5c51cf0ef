/* The X3D model library: reads the geometry of X3D scenes (XML encoding,
 * ISO/IEC 19776-1, and the compressed binary encoding, ISO/IEC 19776-3 on
 * Fast Infoset) into flat records and writes X3D files node by node.
 * The program loads it at run time from its own folder as "libxiot.so".
 *
 * All entry points use the C calling convention and never throw: a failure
 * inside the library becomes a result code (and, for a load, a text). A
 * handler or writer is used by one thread at a time.
 *
 * Reading (qvx3d_load_model)
 * - The XML goes through the program's strict scanner. The DOCTYPE is
 *   skipped unread, no external entity is expanded and no other file is
 *   opened: Inline, Anchor and texture URLs are never followed.
 * - A binary file (Fast Infoset, with or without the XML declaration in
 *   front) is decoded into the same elements and attributes: names literal
 *   or by index into the tables of the X3D external vocabulary
 *   "urn:external-vocabulary" (element and attribute names in the order of
 *   the writer's ids up to node 170 and field 345, and the attribute value
 *   table of ISO/IEC 19776-3, which holds "false" and "true"; its local-name
 *   table holds the element names, then the attribute names, as Java's Fast
 *   Infoset library fills it) or into the document's own tables; strings
 *   in UTF-8, UTF-16 and the numeric and date-time alphabets; the built-in encoding algorithms and X3D's
 *   DeltazlibIntArray and QuantizedzlibFloatArray (octets 33 and 34), whose
 *   numbers reach the walk as numbers. Every length, index and count is
 *   checked against the bytes left and the tables (2^20 entries each); a
 *   zlib array may declare at most 1032 times its compressed bytes and
 *   2^31 - 1 values and is inflated to exactly its declared length;
 *   elements nest at most 10,000 levels deep. Quantised floats are decoded
 *   as written, without any correction for the program that wrote them.
 * - Below Scene the library walks Transform (translation, rotation, scale,
 *   scaleOrientation and center, composed as X3D defines), Group,
 *   StaticGroup, Switch (the chosen child only), LOD (its first level),
 *   Collision (not its proxy), Billboard, Anchor, CADAssembly, CADLayer,
 *   CADPart (a transform) and CADFace, with DEF/USE. Other nodes and their
 *   subtrees are skipped.
 * - Each instance of a Shape whose geometry is an IndexedFaceSet,
 *   IndexedTriangleSet or TriangleSet with a Coordinate or CoordinateDouble
 *   gives one record, in document order. Points are in world coordinates,
 *   in metres: a head unit statement of category "length" scales them by
 *   its conversionFactor. When the world transform mirrors or the geometry
 *   says ccw="false", the corners of every face are reversed (with their
 *   colour and texture-coordinate indices), so the faces of a record always
 *   run counter-clockwise seen from outside.
 * - Record contents: IndexedFaceSet gives its coordIndex as face data
 *   (polygons ended by -1; the last -1 may be missing), its colorIndex and
 *   texCoordIndex; IndexedTriangleSet its index and TriangleSet the points
 *   in order, both as plain triples without colour or texture indices (a
 *   last incomplete triangle is dropped). Color or ColorRGBA (with alpha)
 *   and colorPerVertex; TextureCoordinate; the first url of the Appearance's
 *   ImageTexture as written; the Material's values.
 * - Property values: 1 shininess, 2 ambientIntensity, 3 transparency;
 *   property colours: 128 diffuseColor, 129 specularColor, 130
 *   emissiveColor. Without a Material (and for any other id) a value is -1
 *   and a colour (-1, -1, -1). Field defaults are those of X3D.
 * - A USE of a node that is not yet complete (a cycle) or of an unknown name
 *   fails. Records, points and indices multiplied by USE are bounded in
 *   total, as are the node instances walked, so a nested USE cannot exhaust
 *   memory or time. Nesting is walked with an explicit stack, never by
 *   recursion. Numbers are read without the C locale.
 * - Errors: result 1 for a NULL handler or file name; result 2 for a file
 *   that cannot be opened or read, an XML error, a bad number or a
 *   malformed scene, with a text naming the file (qvx3d_getlasterror).
 *   After a failed load the handler holds no records.
 *
 * Writing (qvx3d_create_modelwriter)
 * - Node ids are the 0-based element table and field ids the 0-based
 *   attribute table of ISO/IEC 19776-3 in the numbering of VTK's X3D
 *   exporter: nodes 0 Shape, 1 Appearance, 2 Material, 3 IndexedFaceSet,
 *   6 ImageTexture, 8 Coordinate, 9 Normal, 10 Color, 12
 *   TextureCoordinate, 118 Scene, 138 X3D, 142 head, 144 meta; fields 7
 *   name, 9 color, 10 colorIndex, 11 coordIndex, 12 texCoordIndex, 13
 *   normalIndex, 14 colorPerVertex, 15 normalPerVertex, 21 url, 24 point,
 *   25 vector, 28 diffuseColor, 30 shininess, 31 specularColor, 44 ccw,
 *   90 content, 239 profile, 314 version (the whole tables are in
 *   qvx3d_tables.cpp). Past the vocabulary's tables, X3D 3.3's unit
 *   statement: node 251 unit, fields 375 category and 546 conversionFactor
 *   (with 7 name).
 * - A node opens with startnode, takes its fields, then its children, and
 *   closes with endnode. Output is well-formed UTF-8 XML: numbers in the
 *   shortest form that reads back to the same single, strings escaped
 *   (invalid UTF-8 becomes U+FFFD).
 * - An I/O error, an unknown id, a field after the node's first child or
 *   outside any node, an unbalanced endnode or a node still open when the
 *   writer is freed makes qvx3d_free_modelwriter remove the file instead
 *   of finishing it.
 * - Binary (flag 1): a Fast Infoset document naming the X3D external
 *   vocabulary, element and attribute names by index (id + 1; a name the
 *   vocabulary lacks is written literally once, then by the index that
 *   added it), booleans by the attribute value table, int and float values
 *   by the built-in int and float algorithms, strings as UTF-8 literals; no
 *   X3D-specific algorithm, so any decoder that knows the vocabulary reads
 *   it. */
#ifndef QVX3D_H
#define QVX3D_H

#include <stdint.h>

#if defined(QVX3D_BUILD)
#define QVX3D_API __attribute__((visibility("default")))
#else
#define QVX3D_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of qvx3d_load_model. */
enum { QVX3D_OK = 0, QVX3D_NULL_POINTER = 1, QVX3D_PARSE_ERROR = 2 };

/* Property ids. */
enum {
    QVX3D_SHININESS = 1,
    QVX3D_AMBIENTINTENSITY = 2,
    QVX3D_TRANSPARENCY = 3,
    QVX3D_DIFFUSECOLOR = 128,
    QVX3D_SPECULARCOLOR = 129,
    QVX3D_EMISSIVECOLOR = 130
};

/* A handler holds the records of the last successful load; freeing it
 * frees them (and every array handed out). NULL if out of memory. */
QVX3D_API void* qvx3d_create_modelhandler(void);
QVX3D_API void qvx3d_free_modelhandler(void* handler);
/* Loads a file (name in the file system's encoding), replacing the records
 * of an earlier load. 0 loaded, 1 NULL handler or name, 2 failed. */
QVX3D_API int32_t qvx3d_load_model(void* handler, const char* filename);
/* The length of the last error text (0 when none); with a buffer the text
 * and a terminating zero are copied into it (length + 1 bytes). */
QVX3D_API int32_t qvx3d_getlasterror(void* handler, char* buffer);
/* The number of records, and record index (NULL outside 0 .. count - 1). */
QVX3D_API int32_t qvx3d_getmodeldata_count(void* handler);
QVX3D_API void* qvx3d_getmodeldata(void* handler, int32_t index);

/* The getters of a record; a NULL record answers 0 or NULL. Counts are of
 * 32-bit values (indices) or of floats (points: three per point). */
QVX3D_API int32_t qvx3d_modeldata_getindexcount(void* data);
QVX3D_API const int32_t* qvx3d_modeldata_getindexdata(void* data);
QVX3D_API int32_t qvx3d_modeldata_getcolorindexcount(void* data);
QVX3D_API const int32_t* qvx3d_modeldata_getcolorindexdata(void* data);
QVX3D_API int32_t qvx3d_modeldata_gettexcoordindexcount(void* data);
QVX3D_API const int32_t* qvx3d_modeldata_gettexcoordindexdata(void* data);
QVX3D_API int32_t qvx3d_modeldata_getpointcount(void* data);
QVX3D_API const float* qvx3d_modeldata_getpointdata(void* data);
/* As qvx3d_getlasterror, for the texture image name (empty when none). */
QVX3D_API int32_t qvx3d_modeldata_gettexturename(void* data, char* buffer);
/* The number of colours (not of floats), whether each has an alpha value,
 * and the colour values (three or four floats per colour). */
QVX3D_API int32_t qvx3d_modeldata_getcolorcount(void* data);
QVX3D_API int32_t qvx3d_modeldata_colorhasalpha(void* data);
QVX3D_API const float* qvx3d_modeldata_getcolordata(void* data);
/* 1 when the indices are polygons ended by -1, 0 for plain triples. */
QVX3D_API int32_t qvx3d_modeldata_indexdataisfacedata(void* data);
/* 1 when colours belong to corners, 0 when they belong to faces. */
QVX3D_API int32_t qvx3d_modeldata_colorpervertex(void* data);
/* The number of texture coordinates (pairs) and the u, v values. */
QVX3D_API int32_t qvx3d_modeldata_gettexcoordcount(void* data);
QVX3D_API const float* qvx3d_modeldata_gettexcoorddata(void* data);
QVX3D_API float qvx3d_modeldata_getpropertyvalue(void* data, int32_t property);
/* Copies three floats into color (ignored when NULL). */
QVX3D_API void qvx3d_modeldata_getpropertycolor(void* data, int32_t property, float* color);

/* A writer of the file (name in the file system's encoding), which it
 * truncates; binary 0 writes XML, any other value Fast Infoset. NULL when
 * the file cannot be opened or out of memory. */
QVX3D_API void* qvx3d_create_modelwriter(const char* filename, uint8_t binary);
/* Finishes and closes the file, or removes it when anything went wrong. */
QVX3D_API void qvx3d_free_modelwriter(void* writer);
QVX3D_API void qvx3d_modelwriter_startnode(void* writer, int32_t node);
QVX3D_API void qvx3d_modelwriter_endnode(void* writer);
QVX3D_API void qvx3d_modelwriter_sf_int(void* writer, int32_t field, int32_t value);
QVX3D_API void qvx3d_modelwriter_sf_bool(void* writer, int32_t field, uint8_t value);
QVX3D_API void qvx3d_modelwriter_sf_float(void* writer, int32_t field, float value);
QVX3D_API void qvx3d_modelwriter_sf_vec3f(void* writer, int32_t field, float x, float y, float z);
QVX3D_API void qvx3d_modelwriter_sf_vec2f(void* writer, int32_t field, float x, float y);
QVX3D_API void qvx3d_modelwriter_sf_color(void* writer, int32_t field, float r, float g, float b);
/* The text as the field's value (an MFString value carries its own
 * quotes). */
QVX3D_API void qvx3d_modelwriter_sf_string(void* writer, int32_t field, const char* value);
QVX3D_API void qvx3d_modelwriter_mf_int(void* writer, int32_t field, const int32_t* values, int32_t count);
QVX3D_API void qvx3d_modelwriter_mf_float(void* writer, int32_t field, const float* values, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
