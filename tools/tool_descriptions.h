// What sets each program's command line apart: read by its main flow, and by the
// table test of the arguments.
#ifndef TOOL_DESCRIPTIONS_H
#define TOOL_DESCRIPTIONS_H

#include "arguments.h"

// Names come from the command line or a list file (-f); a command-line name may be a
// PC path, whose base name is sent.
constexpr ToolDescription kMuPutTool = {/*readsListFile=*/true,  /*waitAllowed=*/false,
                                        /*namesIgnored=*/false,
                                        /*ownOptions=*/"dn",     /*name=*/"MuPut",
                                        /*namesArePcPaths=*/true};
// Names come from the command line or a list file (-f).
constexpr ToolDescription kMuGetTool = {/*readsListFile=*/true,    /*waitAllowed=*/false,
                                        /*namesIgnored=*/false,
                                        /*ownOptions=*/"dun",      /*name=*/"MuGet",
                                        /*namesArePcPaths=*/false,
                                        /*foldersMade=*/true,
                                        /*namesArePcFiles=*/true};
constexpr ToolDescription kMuEraseTool = {/*readsListFile=*/true, /*waitAllowed=*/false,
                                          /*namesIgnored=*/false,
                                          /*ownOptions=*/"n", /*name=*/"MuErase"};
// -f names the file the listing is saved in, not a list of names.
constexpr ToolDescription kMuListTool = {/*readsListFile=*/false, /*waitAllowed=*/false,
                                         /*namesIgnored=*/false,
                                         /*ownOptions=*/"", /*name=*/"MuList"};
// -w is MuQuit's own; it works on no names.
constexpr ToolDescription kMuQuitTool = {/*readsListFile=*/false, /*waitAllowed=*/true, /*namesIgnored=*/true,
                                         /*ownOptions=*/"", /*name=*/"MuQuit"};

#endif
