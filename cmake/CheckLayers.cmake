# Checks the framework's layers against what Sources/CMakeLists.txt (and the
# CMakeLists.txt of the folders it adds) declares. Every include of a header of Sources/
# by a source under Sources/ names a header
# - of the source's own library or of a library it links: its DEPS, and theirs, and so
#   on ("does not link");
# - of a library listed no later than its own ("listed after"); the DEPS of a library
#   name only libraries listed before it;
# - with -DFOLDER_ORDER=ON, of the source's own folder or of a folder before it in its
#   library's folder order ("folder above"): the folders of <library>_FOLDER_ORDER when
#   Sources/CMakeLists.txt sets one, else those of its DIRS, from the bottom up; a folder
#   counts as the nearest of them that holds it.
# The X11 headers (X11/...) belong to the X11 libraries: a header is included only by a
# library that links the target FindX11 gives its own library (X11::X11 for X11/Xlib.h,
# X11::Xtst for X11/extensions/XTest.h and record.h, X11::Xcursor for
# X11/Xcursor/Xcursor.h: the X11 table, x11_<header> below). A header under X11/ that the
# table does not know is a fault, in any folder.
# Includes are resolved as the compiler resolves them: a quoted one beside the including
# file first (so "../../UI/Views/CView.h" is UI/Views/CView.h), then from Sources/ and
# the tree's root (so "Sources/UI/Views/CView.h" is UI/Views/CView.h too); one in <> from
# those two (so <UI/Views/CView.h> is a header of the tree like "UI/Views/CView.h");
# X11/... in quotes or in <> is an X11 header unless a file of Sources/ answers it. An
# include by a macro (#include NAME) is a fault: the check cannot see what it names.
# A folder belongs to the library that lists it in DIRS (an add_library of a folder's
# CMakeLists.txt, of any kind but ALIAS and IMPORTED: that folder), else to its nearest
# such parent; the folders of a plug-in module's own sources (tarno_vst3_bundle SOURCES)
# belong to the module, which links its DEPS and bvk_vst. A folder that no library
# declares is a fault of its own, and what its headers include counts as included by each
# source that includes them ("through" the header), so that such a header cannot carry
# includes past the rules.
# The sources of tools/ are checked against what tools/CMakeLists.txt and the folders it
# adds declare: each library of tools/ is declared by its own folder's CMakeLists.txt and
# holds that folder, each program (add_executable) the sources it lists. Their includes,
# resolved as above (and from tools/, the include folder of "png/PngFile.h"), name
# headers of the target itself or of libraries of Sources/ and tools/ it links (its
# target_link_libraries, and theirs), X11 headers only where their library is linked, and
# nothing of tests/; a header that no target holds (a program's own) passes on what it
# includes. So tools/host includes nothing of tools/host_editor or tools/wait_limit, which
# link it. A library declared by tools/CMakeLists.txt itself, and a source that no target
# builds (one beside an INTERFACE library's headers too), are faults. An include by a
# macro there is not followed: the tools name headers outside the tree so (FreeType's
# FT_FREETYPE_H).
# Run as cmake -DSOURCE_DIR=... [-DFOLDER_ORDER=ON] -P CheckLayers.cmake (a relative tree
# is taken from the current folder). The check's own tests run it on a copy of Sources/
# and tools/ with faults planted in files (tests/house/LayerPlant.cmake).
cmake_minimum_required(VERSION 3.18)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers.cmake needs -DSOURCE_DIR=<the source tree>")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
set(src "${SOURCE_DIR}/Sources")

# The calls of the CMakeLists.txt of a folder under Sources/ ("" for Sources/ itself), or
# under the folder given third (tools/), that declare libraries and programs, as
# "folder|call" items; whole-line comments are dropped.
function(read_calls dir out)
  set(base "${src}")
  if(ARGC GREATER 2)
    set(base "${ARGV2}")
  endif()
  set(file "${base}/${dir}/CMakeLists.txt")
  file(STRINGS "${file}" lines)
  set(text "")
  foreach(l IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#.*" "" l "${l}")
    string(APPEND text " ${l}")
  endforeach()
  string(REGEX MATCHALL "[ \t](tarno_library|add_subdirectory|add_library|add_executable|target_link_libraries|tarno_vst3_bundle|set)\\([^)]*\\)"
         calls "${text}")
  set(r "")
  foreach(c IN LISTS calls)
    string(STRIP "${c}" c)
    list(APPEND r "${dir}|${c}")
  endforeach()
  set(${out} "${r}" PARENT_SCOPE)
endfunction()

# The arguments of a call, with ${CMAKE_CURRENT_SOURCE_DIR} and the variables set so far
# replaced; paths are relative to Sources/.
function(call_args call dir out)
  string(REGEX REPLACE "^[a-z_0-9]+\\((.*)\\)$" "\\1" a "${call}")
  string(REPLACE "\${CMAKE_CURRENT_SOURCE_DIR}" "${dir}" a "${a}")
  string(REGEX MATCHALL "\\$\\{[A-Za-z0-9_]+\\}" refs "${a}")
  foreach(r IN LISTS refs)
    string(REGEX REPLACE "^\\$\\{(.*)\\}$" "\\1" v "${r}")
    if(DEFINED var_${v})
      string(REPLACE "${r}" "${var_${v}}" a "${a}")
    endif()
  endforeach()
  string(REGEX REPLACE "[ \t]+" ";" a "${a}")
  set(r "")
  foreach(x IN LISTS a)
    string(REGEX REPLACE "^/" "" x "${x}")
    if(NOT x STREQUAL "")
      list(APPEND r "${x}")
    endif()
  endforeach()
  set(${out} "${r}" PARENT_SCOPE)
endfunction()

# The next of the calls read (calls, at index i, which it advances): its folder (dir),
# the call, its command (cmd), its arguments (args, nargs of them; ${CMAKE_CURRENT_SOURCE_DIR}
# in them is the call's folder with from_dir ON, else "") and the first of them (name).
macro(next_call from_dir)
  list(GET calls ${i} item)
  math(EXPR i "${i} + 1")
  string(REGEX REPLACE "^([^|]*)\\|.*" "\\1" dir "${item}")
  string(REGEX REPLACE "^[^|]*\\|" "" call "${item}")
  string(REGEX REPLACE "\\(.*" "" cmd "${call}")
  if(${from_dir})
    call_args("${call}" "${dir}" args)
  else()
    call_args("${call}" "" args)
  endif()
  list(LENGTH args nargs)
  set(name "")
  if(nargs GREATER 0)
    list(GET args 0 name)
  endif()
endmacro()

# What the readers of Sources/ and tools/ take alike of the call that next_call gave, in
# the tree under base whose libraries keep their direct links in <deps><library>: a set
# (var_<name>: its value, up to CACHE), an add_subdirectory (the calls of the folder it
# adds are read next) and a target_link_libraries of one of those libraries; known is ON
# for these. Of an add_library, whether it declares a library of the tree (library ON)
# that builds no source (interface ON), or an ALIAS, which links the library it names
# (alias_<name>).
macro(common_call base deps)
  set(known ON)
  set(library OFF)
  set(interface OFF)
  if(cmd STREQUAL "set")
    list(REMOVE_AT args 0)
    list(FIND args CACHE c)
    if(c GREATER -1)
      list(SUBLIST args 0 ${c} args)
    endif()
    set(var_${name} "${args}")
  elseif(cmd STREQUAL "add_subdirectory")
    set(sub "${name}")
    if(NOT dir STREQUAL "")
      set(sub "${dir}/${name}")
    endif()
    read_calls("${sub}" subcalls "${base}")
    if(subcalls)
      list(INSERT calls ${i} ${subcalls})
      list(LENGTH calls n)
    endif()
  elseif(cmd STREQUAL "target_link_libraries")
    if(DEFINED ${deps}${name})
      list(REMOVE_AT args 0)
      list(FILTER args EXCLUDE REGEX "^(PUBLIC|PRIVATE|INTERFACE)$")
      list(APPEND ${deps}${name} ${args})
    endif()
  else()
    set(known OFF)
    # A library of every kind holds its folder: STATIC, SHARED, MODULE and OBJECT ones (an
    # OBJECT library's objects go into others, as the variant builds of a library's sources
    # do), and one of no kind given (static or shared, as the build chooses), build its
    # sources; an INTERFACE one has its headers and builds no source. An ALIAS holds no
    # folder and links the library it names; an IMPORTED library is one outside the tree,
    # and a name the check cannot know (a variable it does not have) no library at all.
    if(cmd STREQUAL "add_library" AND NOT name MATCHES "\\$" AND NOT "IMPORTED" IN_LIST args)
      list(APPEND args "-" "-")
      list(GET args 1 kind)
      if(kind STREQUAL "ALIAS")
        list(GET args 2 alias_${name})
      else()
        set(library ON)
        if(kind STREQUAL "INTERFACE")
          set(interface ON)
        endif()
      endif()
    endif()
  endif()
endmacro()

# Reads the CMakeLists.txt of the tree under base and those of the folders it adds, call
# by call (next_call, given from_dir): common_call takes what both trees take alike, and
# every other call with arguments goes to the macro named on_call.
macro(read_tree base from_dir deps on_call)
  read_calls("" calls "${base}")
  list(LENGTH calls n)
  set(i 0)
  while(i LESS n)
    next_call(${from_dir})
    if(nargs GREATER 0)
      common_call("${base}" ${deps})
      if(NOT known)
        cmake_language(CALL ${on_call})
      endif()
    endif()
  endwhile()
endmacro()

# What the libraries and programs given link, they included: their direct links
# (deps_<library> of Sources/, tdeps_<target> of tools/), and theirs, and so on, in out;
# an ALIAS links the library it names.
function(link_closure out)
  set(reach "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo d)
    if(NOT d IN_LIST reach)
      list(APPEND reach ${d})
      if(DEFINED alias_${d})
        list(APPEND todo ${alias_${d}})
      elseif(DEFINED tlib_${d})
        list(APPEND todo ${tdeps_${d}})
      elseif(DEFINED pos_${d})
        list(APPEND todo ${deps_${d}})
      endif()
    endif()
  endwhile()
  set(${out} "${reach}" PARENT_SCOPE)
endfunction()

# The nearest of a folder and its parents (up to the tree's root, which is not taken) for
# which <map><folder> is defined, in out; "" when none is.
function(nearest_folder out folder map)
  set(f "${folder}")
  while(NOT f STREQUAL "" AND NOT DEFINED ${map}${f})
    get_filename_component(f "${f}" DIRECTORY)
  endwhile()
  set(${out} "${f}" PARENT_SCOPE)
endfunction()

macro(add_lib name)
  list(APPEND libs ${name})
  list(LENGTH libs pos_${name})
  set(deps_${name} "")
endmacro()

# The first library that claims a folder holds it (<map><folder>).
macro(claim map folder name)
  if(NOT DEFINED ${map}${folder})
    set(${map}${folder} ${name})
  endif()
endmacro()

# A call of Sources/ that declares libraries: libs, in the order they are declared
# (pos_<library>), with their folders (dirs_<library>, claim_<folder>) and direct DEPS
# (deps_<library>).
macro(sources_call)
  if(cmd STREQUAL "tarno_library")
    add_lib(${name})
    set(part "")
    foreach(a IN LISTS args)
      if(a MATCHES "^(DIRS|DEPS|EXTRA)$")
        set(part ${a})
      elseif(part STREQUAL "DIRS")
        claim(claim_ "${a}" ${name})
        list(APPEND dirs_${name} "${a}")
      elseif(part STREQUAL "DEPS")
        list(APPEND deps_${name} ${a})
      endif()
    endforeach()
  elseif(library)
    add_lib(${name})
    claim(claim_ "${dir}" ${name})
    set(dirs_${name} "${dir}")
  elseif(cmd STREQUAL "tarno_vst3_bundle")
    # A module links its DEPS, bvk_vst and the SDK (cmake/Vst3Sdk.cmake).
    add_lib(${name})
    set(deps_${name} bvk_vst vst3sdk)
    set(part "")
    foreach(a IN LISTS args)
      if(a MATCHES "^(NAME|DIRECTORY|SOURCES|DEPS|RESOURCES)$")
        set(part ${a})
      elseif(part STREQUAL "SOURCES")
        get_filename_component(d "${a}" DIRECTORY)
        claim(claim_ "${d}" ${name})
        list(APPEND dirs_${name} "${d}")
      elseif(part STREQUAL "DEPS")
        list(APPEND deps_${name} ${a})
      endif()
    endforeach()
  endif()
endmacro()

set(libs "")
read_tree("${src}" ON deps_ sources_call)

# What each library links, itself included (reach_<library>), and the declarations'
# own faults.
set(declared "")
foreach(l IN LISTS libs)
  link_closure(reach_${l} ${l} ${deps_${l}})
  foreach(d IN LISTS deps_${l})
    if(DEFINED pos_${d} AND NOT pos_${d} LESS pos_${l})
      list(APPEND declared "${l} declares ${d} in DEPS: ${d} is listed after ${l}")
    endif()
  endforeach()
  if(DEFINED var_${l}_FOLDER_ORDER)
    set(order_${l} ${var_${l}_FOLDER_ORDER})
  else()
    set(order_${l} ${dirs_${l}})
  endif()
  foreach(d IN LISTS order_${l})
    if(NOT IS_DIRECTORY "${src}/${d}")
      list(APPEND declared "${l}_FOLDER_ORDER names ${d}, which is no folder of Sources/")
    endif()
    list(FIND order_${l} "${d}" rank)
    set(rank_${l}_${d} ${rank})
  endforeach()
endforeach()

# lib_<folder>: the library of a folder ("" when none); unit_<folder>: the folder of its
# library's folder order that holds it ("" when none).
function(folder_place folder)
  if(DEFINED lib_${folder})
    return()
  endif()
  nearest_folder(claimed "${folder}" claim_)
  set(lib "")
  set(unit "")
  if(NOT claimed STREQUAL "")
    set(lib ${claim_${claimed}})
    nearest_folder(unit "${folder}" rank_${lib}_)
  endif()
  set(lib_${folder} "${lib}" PARENT_SCOPE)
  set(unit_${folder} "${unit}" PARENT_SCOPE)
endfunction()

# The X11 table: each header under X11/ (as included: X11/extensions/XTest.h) and the
# target that CMake's FindX11 gives the library whose header it is, in x11_<header>. The
# check takes the target as the library's own: a library includes the header when it
# links that target (or a library of the tree that does), not when it only links another
# X11 target whose own links bring it in (X11::Xtst's bring X11::Xext). A group is
# "<target> <folder under the include folder> <header>...". The headers are those that
# Debian's -dev package of each library installs; for the libraries not installed here
# (Xaw, X11-xcb, Xmu, Xpm, XRes, Xv, Xxf86misc, Xxf86vm, xkbfile) the header FindX11
# finds the library by, and no more. An include of a header under X11/ that the table
# does not know is a fault of its own, so that a new one is added here, with its
# library's target, rather than passed. FindX11's X11::Xutil and X11::Xkb are targets
# over X11::X11 with no library of their own: Xutil.h, XKBlib.h and XKB.h are X11::X11's,
# whose library holds their functions. xtrans (X11/Xtrans/), whose sources its users
# build into themselves, has no target, and XKBrules.h (FindX11's Xaccess) no library
# that FindX11 names: both stay unknown. The headers of FindX11's libraries outside X11/
# (xcb/, xkbcommon/) are not X11 headers to the check: as any header outside the tree,
# they are not followed.
# The protocol's headers (Debian's x11proto-dev: X.h, Xproto.h, keysym.h, Xatom.h, and
# each extension's constants and wire structures, such as XI2.h or randr.h) declare no
# function of a library: they need only the include folder, which X11::X11 gives (FindX11
# finds it by X11/X.h, one of them), and a source that calls an extension includes that
# library's own header as well. They are X11::X11's, but for those of x11proto-dev that
# declare the functions of a library FindX11 gives no target, or include its headers:
# the X server's XKBsrv.h, the font library's X11/fonts/font.h, fontproto.h and
# fontstruct.h, and X11/dri/ (libdrm's xf86drm.h). They stay unknown.
foreach(group
    # libX11
    "X11 X11 ImUtil.h XKBlib.h Xcms.h Xlib.h XlibConf.h Xlibint.h Xlocale.h Xregion.h Xresource.h Xutil.h
     cursorfont.h"
    "X11 X11/extensions XKBgeom.h"
    # The protocol's (x11proto-dev)
    "X11 X11 DECkeysym.h HPkeysym.h Sunkeysym.h X.h XF86keysym.h XWDFile.h Xalloca.h Xarch.h Xatom.h Xdefs.h
     Xfuncproto.h Xfuncs.h Xmd.h Xos.h Xos_r.h Xosdefs.h Xpoll.h Xproto.h Xprotostr.h Xthreads.h Xw32defs.h
     Xwindows.h Xwinsock.h ap_keysym.h keysym.h keysymdef.h"
    "X11 X11/extensions EVI.h EVIproto.h XI.h XI2.h XI2proto.h XIproto.h XKB.h XKBproto.h XKBstr.h XResproto.h
     Xv.h XvMC.h XvMCproto.h Xvproto.h ag.h agproto.h applewmconst.h applewmproto.h bigreqsproto.h bigreqstr.h
     composite.h compositeproto.h cup.h cupproto.h damageproto.h damagewire.h dbe.h dbeproto.h dmx.h dmxproto.h
     dpmsconst.h dpmsproto.h dri2proto.h dri2tokens.h dri3proto.h ge.h geproto.h lbx.h lbxproto.h mitmiscconst.h
     mitmiscproto.h multibufconst.h multibufproto.h panoramiXproto.h presentproto.h presenttokens.h randr.h
     randrproto.h recordconst.h recordproto.h recordstr.h render.h renderproto.h saver.h saverproto.h secur.h
     securproto.h shapeconst.h shapeproto.h shapestr.h shm.h shmproto.h shmstr.h syncconst.h syncproto.h
     syncstr.h xcmiscproto.h xcmiscstr.h xf86bigfont.h xf86bigfproto.h xf86bigfstr.h xf86dga.h xf86dga1const.h
     xf86dga1proto.h xf86dga1str.h xf86dgaconst.h xf86dgaproto.h xf86dgastr.h xf86vm.h xf86vmproto.h
     xf86vmstr.h xfixesproto.h xfixeswire.h xtestconst.h xtestext1const.h xtestext1proto.h xtestproto.h"
    "X11 X11/fonts FS.h FSproto.h fsmasks.h"
    # The extension libraries
    "Xext X11/extensions MITMisc.h XEVI.h XLbx.h XShm.h Xag.h Xcup.h Xdbe.h Xext.h Xge.h dpms.h extutil.h
     multibuf.h security.h shape.h sync.h xtestext1.h"
    "Xtst X11/extensions XTest.h record.h"
    "Xi X11/extensions XInput.h XInput2.h"
    "Xrandr X11/extensions Xrandr.h"
    "Xfixes X11/extensions Xfixes.h"
    "Xinerama X11/extensions Xinerama.h panoramiXext.h"
    "Xrender X11/extensions Xrender.h"
    "Xcomposite X11/extensions Xcomposite.h"
    "Xdamage X11/extensions Xdamage.h"
    "Xss X11/extensions scrnsaver.h"
    "XRes X11/extensions XRes.h"
    "Xv X11/extensions Xvlib.h"
    "Xxf86misc X11/extensions xf86misc.h"
    "Xxf86vm X11/extensions xf86vmode.h"
    "xkbfile X11/extensions XKBfile.h"
    # The other libraries
    "Xcursor X11/Xcursor Xcursor.h"
    "Xft X11/Xft Xft.h XftCompat.h"
    "Xau X11 Xauth.h"
    "Xdmcp X11 Xdmcp.h"
    "Xpm X11 xpm.h"
    "X11_xcb X11 Xlib-xcb.h"
    "Xmu X11/Xmu Xmu.h"
    "Xaw X11/Xaw Intrinsic.h"
    "ICE X11/ICE ICE.h ICEconn.h ICElib.h ICEmsg.h ICEproto.h ICEutil.h"
    "SM X11/SM SM.h SMlib.h SMproto.h"
    "Xt X11 CallbackI.h Composite.h CompositeP.h ConstrainP.h Constraint.h ConvertI.h Core.h CoreP.h CreateI.h
     EventI.h HookObjI.h InitialI.h Intrinsic.h IntrinsicI.h IntrinsicP.h Object.h ObjectP.h PassivGraI.h
     RectObj.h RectObjP.h ResConfigP.h ResourceI.h SelectionI.h Shell.h ShellI.h ShellP.h StringDefs.h
     ThreadsI.h TranslateI.h VarargsI.h Vendor.h VendorP.h Xtos.h")
  string(REGEX REPLACE "[ \n]+" ";" group "${group}")
  list(POP_FRONT group target folder)
  foreach(header IN LISTS group)
    set(x11_${folder}/${header} X11::${target})
  endforeach()
endforeach()

# tools/: the libraries and programs that tools/CMakeLists.txt and the folders it adds
# declare. A library (add_library) is declared by its own folder's CMakeLists.txt and
# holds that folder (a library declared by tools/CMakeLists.txt itself is a fault); a
# program (add_executable) holds the sources it lists. What each links (its
# target_link_libraries, and theirs, through the libraries of tools/ and of Sources/)
# is in treach_<target>.
set(tools "${SOURCE_DIR}/tools")
if(NOT EXISTS "${tools}/CMakeLists.txt")
  message(FATAL_ERROR "no tools/CMakeLists.txt in ${SOURCE_DIR}: the check reads the wrong tree")
endif()

# A call of tools/ that declares a library or a program: targets, tlib_<library>,
# tiface_<library> (ON for an INTERFACE one), tclaim_<folder>, town_<source> (the program
# that lists it) and tdeps_<target>. Paths come relative to the call's folder; those
# written from ${CMAKE_CURRENT_SOURCE_DIR} too, as it is replaced by "" here.
macro(tools_call)
  if(library)
    if(dir STREQUAL "")
      list(APPEND tdeclared "tools/CMakeLists.txt declares ${name}: declare it in its own folder's CMakeLists.txt")
    else()
      list(APPEND targets ${name})
      set(tlib_${name} ON)
      set(tiface_${name} ${interface})
      set(tdeps_${name} "")
      claim(tclaim_ "${dir}" ${name})
    endif()
  elseif(cmd STREQUAL "add_executable")
    list(APPEND targets ${name})
    set(tdeps_${name} "")
    set(prefix "")
    if(NOT dir STREQUAL "")
      set(prefix "${dir}/")
    endif()
    list(REMOVE_AT args 0)
    list(FILTER args EXCLUDE REGEX "^(WIN32|MACOSX_BUNDLE|EXCLUDE_FROM_ALL)$")
    foreach(a IN LISTS args)
      get_filename_component(p "${prefix}${a}" ABSOLUTE BASE_DIR "${tools}")
      file(RELATIVE_PATH p "${tools}" "${p}")
      set(town_${p} ${name})
    endforeach()
  endif()
endmacro()

set(targets "")
set(tdeclared "")
read_tree("${tools}" OFF tdeps_ tools_call)
foreach(t IN LISTS targets)
  link_closure(treach_${t} ${t} ${tdeps_${t}})
endforeach()

# The target of a file of tools/ (relative to tools/) in tgt_<file>: the program that
# lists it, else the library of its folder or of the nearest parent that has one, else ""
# (a program's own header, or one that several share: followed through, as a header of an
# undeclared folder of Sources/ is).
function(tools_place f)
  if(DEFINED tgt_${f})
    return()
  endif()
  set(target "")
  if(DEFINED town_${f})
    set(target ${town_${f}})
  else()
    get_filename_component(folder "${f}" DIRECTORY)
    nearest_folder(claimed "${folder}" tclaim_)
    if(NOT claimed STREQUAL "")
      set(target ${tclaim_${claimed}})
    endif()
  endif()
  set(tgt_${f} "${target}" PARENT_SCOPE)
endfunction()

# The includes of a file (f, relative to the folder root), resolved as the compiler finds
# them, in <p>incs_<f>: "P|<file, relative to root>|<as written>" for a file under root,
# "X|<X11/...>|<as written>" for an X11 header. A quoted include is looked for beside the
# including file first, then in the include folders given after p; one in <> in those
# only. An include that reaches no file under root is an X11 header when it names X11/...,
# in quotes or not, and else a system or SDK header, not checked. An include by a macro
# ("#include NAME") is "M|NAME|NAME": the check cannot follow it.
# The files of Sources/ are read with root Sources/ (in incs_<f>) and the include folders
# of every library (Sources/, then the tree's root, TARNO_INCLUDE_DIRS), so that <Core/...>
# counts as "Core/..." and "Sources/Core/..." too; those of tools/ with root the tree's
# root (in tincs_<f>), so that any file of the tree is found, and tools/ as a third include
# folder (that of tarno_png and tarno_funclen: "png/PngFile.h").
function(read_includes f root p)
  if(DEFINED ${p}incs_${f})
    return()
  endif()
  set(r "")
  get_filename_component(dir "${f}" DIRECTORY)
  file(STRINGS "${root}/${f}" lines REGEX "^[ \t]*#[ \t]*include([ \t]*[<\"]|[ \t]+[A-Za-z_])")
  foreach(l IN LISTS lines)
    if(NOT l MATCHES "^[ \t]*#[ \t]*include[ \t]*(<([^>]+)>|\"([^\"]+)\")")
      if(l MATCHES "^[ \t]*#[ \t]*include[ \t]+([A-Za-z_][A-Za-z_0-9]*)")
        list(APPEND r "M|${CMAKE_MATCH_1}|${CMAKE_MATCH_1}")
      endif()
      continue()
    endif()
    set(written "${CMAKE_MATCH_1}")
    set(h "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
    set(bases ${ARGN})
    if(written MATCHES "^\"")
      list(INSERT bases 0 "${root}/${dir}")
    endif()
    set(found "")
    foreach(b IN LISTS bases)
      get_filename_component(abs "${h}" ABSOLUTE BASE_DIR "${b}")
      file(RELATIVE_PATH rel "${root}" "${abs}")
      if(NOT rel MATCHES "^\\.\\./" AND EXISTS "${abs}" AND NOT IS_DIRECTORY "${abs}")
        set(found "${rel}")
        break()
      endif()
    endforeach()
    if(NOT found STREQUAL "")
      list(APPEND r "P|${found}|${written}")
    elseif(h MATCHES "^X11/")
      list(APPEND r "X|${h}|${written}")
    endif()
  endforeach()
  set(${p}incs_${f} "${r}" PARENT_SCOPE)
endfunction()

# Checks the includes of the files of a tree: items names a list of "<file, relative to
# root>|<its library or program>", whose files are read as read_includes reads them (root,
# p and the include folders after macros) and named in the faults by their path from the
# tree's root (shown, the path of root from there, then the file's). p is "" for Sources/
# and "t" for tools/: what a library or program links is in <p>reach_<it>. An include of
# a header that no library or program holds is followed: what that header includes counts
# as included by the file itself, and a fault found so names the headers it was reached
# through. The rules of Sources/ alone (a library listed after, folder order) and of
# tools/ alone (nothing of tests/) go by p. What it finds it adds to the caller's lists:
# <p>unlinked (a header of a library not linked, or an X11 header without its target),
# <p>unknown (an X11 header that the X11 table does not know), <p>later, <p>folders and
# <p>unplaced (the rules of Sources/), <p>tests (an include of tests/), <p>computed (an
# include by a macro, a fault when macros is ON and else passed over); <p>scanned counts
# the includes of files of the tree.
function(check_includes items root p shown macros)
  foreach(entry IN LISTS ${items})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 f)
    list(GET entry 1 mine)
    set(path "${shown}${f}")
    get_filename_component(dir "${f}" DIRECTORY)
    # Items "<through>|<kind>|<header>|<as written>", where through is the chain of
    # headers the include was reached by ("" for the file's own).
    read_includes("${f}" "${root}" "${p}" ${ARGN})
    set(todo "")
    foreach(i IN LISTS ${p}incs_${f})
      list(APPEND todo "|${i}")
    endforeach()
    set(followed "")
    while(todo)
      list(POP_FRONT todo item)
      string(REPLACE "|" ";" parts "${item}")
      list(GET parts 0 through)
      list(GET parts 1 kind)
      list(GET parts 2 h)
      list(GET parts 3 written)
      set(how "")
      if(NOT through STREQUAL "")
        set(how " through ${through}")
      endif()
      if(kind STREQUAL "M")
        if(${macros})
          list(APPEND ${p}computed "${path} (${mine}) includes by the macro ${h}${how}")
        endif()
        continue()
      endif()
      if(kind STREQUAL "X")
        if(NOT written STREQUAL "<${h}>")
          string(PREPEND how " as ${written}")
        endif()
        # The header needs the target of its library (the X11 table); one the table does
        # not know is a fault whatever the file links.
        if(NOT DEFINED x11_${h})
          list(APPEND ${p}unknown "${path} (${mine}) includes <${h}>${how}: the X11 table does not know it")
          continue()
        endif()
        set(need ${x11_${h}})
        if(NOT need IN_LIST ${p}reach_${mine})
          list(APPEND ${p}unlinked "${path} (${mine}) includes <${h}> (${need})${how}: ${mine} does not link ${need}")
        endif()
        continue()
      endif()
      # A file of the tree: theirs is the library or program that holds it ("" for none).
      # An include written as the file's path from root, in quotes, is not shown as written.
      if("${p}" STREQUAL "")
        if(NOT written STREQUAL "\"${h}\"")
          string(PREPEND how " as ${written}")
        endif()
        get_filename_component(hdir "${h}" DIRECTORY)
        folder_place("${hdir}")
        set(theirs "${lib_${hdir}}")
      else()
        # Nor, in tools/, one written as its path from Sources/ or tools/.
        if(NOT written STREQUAL "\"${h}\"")
          string(REGEX REPLACE "^(Sources|tools)/" "" short "${h}")
          if(NOT written STREQUAL "\"${short}\"")
            string(PREPEND how " as ${written}")
          endif()
        endif()
        if(h MATCHES "^Sources/(.*)$")
          get_filename_component(hdir "${CMAKE_MATCH_1}" DIRECTORY)
          folder_place("${hdir}")
          set(theirs "${lib_${hdir}}")
        elseif(h MATCHES "^tools/(.*)$")
          tools_place("${CMAKE_MATCH_1}")
          set(theirs "${tgt_${CMAKE_MATCH_1}}")
        elseif(h MATCHES "^tests/")
          list(APPEND ${p}tests "${path} (${mine}) includes ${h}${how}")
          continue()
        else()
          continue()
        endif()
      endif()
      math(EXPR ${p}scanned "${${p}scanned} + 1")
      if(theirs STREQUAL "")
        # A header of an undeclared folder of Sources/, or a program's own of tools/: what
        # it includes counts as included here.
        if(NOT h IN_LIST followed)
          list(APPEND followed "${h}")
          set(chain "${h}")
          if(NOT through STREQUAL "")
            set(chain "${through} > ${h}")
          endif()
          read_includes("${h}" "${root}" "${p}" ${ARGN})
          foreach(i IN LISTS ${p}incs_${h})
            list(APPEND todo "${chain}|${i}")
          endforeach()
        endif()
      elseif(theirs STREQUAL mine)
        if("${p}" STREQUAL "")
          set(u "${unit_${dir}}")
          set(hu "${unit_${hdir}}")
          if(u STREQUAL "" OR hu STREQUAL "")
            if(u STREQUAL "")
              list(APPEND ${p}unplaced "${dir}")
            endif()
            if(hu STREQUAL "")
              list(APPEND ${p}unplaced "${hdir}")
            endif()
          elseif(rank_${mine}_${hu} GREATER rank_${mine}_${u})
            list(APPEND ${p}folders
                 "${path} (${u}) includes ${h} (${hu})${how}: folder ${hu} is above ${u} in ${mine}")
          endif()
        endif()
      elseif("${p}" STREQUAL "" AND pos_${theirs} GREATER pos_${mine})
        list(APPEND ${p}later "${path} (${mine}) includes ${h} (${theirs})${how}: ${theirs} is listed after ${mine}")
      elseif(NOT theirs IN_LIST ${p}reach_${mine})
        list(APPEND ${p}unlinked "${path} (${mine}) includes ${h} (${theirs})${how}: ${mine} does not link ${theirs}")
      endif()
    endwhile()
  endforeach()
  foreach(v unlinked unknown later folders unplaced tests computed scanned)
    set(${p}${v} "${${p}${v}}" PARENT_SCOPE)
  endforeach()
endfunction()

file(GLOB_RECURSE files RELATIVE "${src}" "${src}/*.cpp" "${src}/*.h")
set(unlinked "")
set(unknown "")
set(later "")
set(folders "")
set(unplaced "")
set(undeclared "")
set(computed "")
set(scanned 0)
set(checked "")
foreach(f IN LISTS files)
  get_filename_component(dir "${f}" DIRECTORY)
  folder_place("${dir}")
  set(mine "${lib_${dir}}")
  if(mine STREQUAL "")
    # No library declares the folder: its sources build into nothing, and its headers
    # would carry what they include past the rules. Every include of a header there is
    # followed (check_includes), as if the includer wrote the header's includes itself.
    if(dir STREQUAL "")
      list(APPEND undeclared "Sources/ itself (${f})")
    else()
      list(APPEND undeclared "${dir}")
    endif()
    continue()
  endif()
  list(APPEND checked "${f}|${mine}")
endforeach()
check_includes(checked "${src}" "" "Sources/" ON "${src}" "${SOURCE_DIR}")

# Every include of a file of a library or program of tools/ names a header of Sources/ or
# tools/ that it holds or links (the link rule, as for Sources/: so tools/host includes
# nothing of tools/host_editor or tools/wait_limit, which link it), an X11 header only
# where X11 is linked, and nothing of tests/ (the tests link the tools, not the other way
# round). Headers that no target holds pass on what they include, as do those of
# undeclared folders of Sources/. The tools include the headers of libraries outside the
# tree by the macros those libraries name them by (FreeType's FT_FREETYPE_H): an include
# by a macro is not followed.
file(GLOB_RECURSE tfiles RELATIVE "${tools}" "${tools}/*.cpp" "${tools}/*.h")
set(tunlinked "")
set(tunknown "")
set(ttests "")
set(tunbuilt "")
set(tscanned 0)
set(tchecked "")
foreach(f IN LISTS tfiles)
  tools_place("${f}")
  set(mine "${tgt_${f}}")
  # A source of no target, or of an INTERFACE library (which has only its headers), is
  # built by nothing.
  if(f MATCHES "\\.cpp$" AND (mine STREQUAL "" OR tiface_${mine}))
    list(APPEND tunbuilt "tools/${f}")
    continue()
  endif()
  if(mine STREQUAL "")
    continue()
  endif()
  list(APPEND tchecked "tools/${f}|${mine}")
endforeach()
check_includes(tchecked "${SOURCE_DIR}" t "" OFF "${src}" "${SOURCE_DIR}" "${tools}")

if(scanned EQUAL 0)
  message(FATAL_ERROR "no include of Sources/ was scanned: the check reads the wrong tree")
endif()
if(tscanned EQUAL 0)
  message(FATAL_ERROR "no include of tools/ was scanned: the check reads the wrong tree")
endif()
# The report: each list of faults under its heading, in this order, the folder rule's
# with -DFOLDER_ORDER=ON only.
list(LENGTH folders nfolders)
list(REMOVE_DUPLICATES undeclared)
list(REMOVE_DUPLICATES unplaced)
set(head_declared "declarations of Sources/CMakeLists.txt at fault")
set(head_later "libraries include headers of libraries listed after them in Sources/CMakeLists.txt")
set(head_unlinked "libraries include headers of libraries they do not link (add them to DEPS)")
set(head_computed "includes by a macro, which the check cannot follow (write the header's path)")
string(CONCAT head_unknown "libraries include X11 headers that the check does not know (add each to the X11 table of "
                           "cmake/CheckLayers.cmake, with the target FindX11 gives its library)")
set(head_tdeclared "declarations of tools/ at fault")
string(CONCAT head_tunlinked "libraries and programs of tools/ include headers of libraries they do not link "
                             "(add them to target_link_libraries)")
string(CONCAT head_tunknown "libraries and programs of tools/ include X11 headers that the check does not know (add "
                            "each to the X11 table of cmake/CheckLayers.cmake, with the target FindX11 gives its "
                            "library)")
set(head_ttests "sources of tools/ include files of tests/ (the tests link the tools, not the other way round)")
string(CONCAT head_tunbuilt "sources of tools/ that no library or program of tools/ builds (list each in its "
                            "program's add_executable, or put it in a library's folder)")
string(CONCAT head_undeclared "folders of Sources/ that no library declares (add each to its library's DIRS "
                              "in Sources/CMakeLists.txt)")
set(head_unplaced "folders with no place in their library's folder order")
set(head_folders "sources include headers of folders above their own in their library (${nfolders})")
set(reported declared later unlinked computed unknown tdeclared tunlinked tunknown ttests tunbuilt undeclared)
if(FOLDER_ORDER)
  list(APPEND reported unplaced folders)
endif()
set(msg "")
foreach(r IN LISTS reported)
  if(${r})
    list(JOIN ${r} "\n  " m)
    string(APPEND msg "${head_${r}}:\n  ${m}\n")
  endif()
endforeach()
if(NOT msg STREQUAL "")
  message(FATAL_ERROR "${msg}")
endif()
if(FOLDER_ORDER)
  message(STATUS "${scanned} includes checked: every library includes only what it links, listed before it, and "
                 "every folder only its own and the folders below it")
else()
  message(STATUS "${scanned} includes checked: every library includes only what it links, listed before it "
                 "(folder order not checked: ${nfolders} includes run up)")
endif()
message(STATUS "${tscanned} includes of tools/ checked: every library and program there includes only what it "
               "links, and nothing of tests/")
