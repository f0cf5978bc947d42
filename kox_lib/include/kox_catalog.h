/**
 * @file
 * Status code and command code catalogues.
 *
 * Turn a status word or a command code into its symbolic name, an English
 * description and the address of its documentation page. Every text handed
 * out is a constant that lives as long as the library: never free it. An
 * unknown code gives NULL; only exact codes are found (no mask is applied),
 * so callers fall back to showing the number. All functions are reentrant,
 * allocate nothing and take no lock.
 *
 * @code
 *   const char *name = kox_map_errcode(status);
 *   if (name) printf("%s\n", name); else printf("Errcode:0x%08X\n", status);
 * @endcode
 */
#ifndef KOX_CATALOG_H
#define KOX_CATALOG_H

#include "kox_errcode.h"
#include "kox_export.h"

KOX_BEGIN_DECLS

/** Symbolic name of `code` ("KOX_ERR_TIMEOUT", "KOX_Sys_ErrCfgFull"), or NULL. */
KOX_API const char *kox_map_errcode(kox_errcode code);
/** English description of `code`, possibly several lines ("\n") with light
 * markup (**bold**, _italic_, list items "  * "); NULL when `code` is unknown
 * or has no description (KOX_ERRMASK_CODE). */
KOX_API const char *kox_map_errcode_to_desc(kox_errcode code);
/** Full address of the documentation page describing `code`, or NULL. */
KOX_API const char *kox_map_errcode_to_docurl(kox_errcode code);

/** Name of reader command `code` as "<Group>.<Command>" ("Sys.GetInfo"), or
 * NULL; codes above 0xFFFF are never found. */
KOX_API const char *kox_map_cmdcode(unsigned code);
/** Documentation address of reader command `code`
 * ("<base>/refman/cmds/sys/getinfo.html", all lower case), or NULL. */
KOX_API const char *kox_map_cmdcode_to_docurl(unsigned code);

KOX_END_DECLS

#endif
