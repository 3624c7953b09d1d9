# Installs the build into a fresh prefix and checks that the program arrives
# as a Linux desktop program: the executable, its menu entry, its icon, its
# manual page and its software-centre description, with the entry naming the
# installed program and icon; and its systemd user unit where the user
# manager looks, under the prefix's lib/systemd/user.
# Usage: cmake -DBUILD_DIR=<build> -DPREFIX=<scratch folder> -DBINDIR=bin -DDATADIR=share
#        -P check_install.cmake
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(program "${PREFIX}/${BINDIR}/talvoris")
set(entry "${PREFIX}/${DATADIR}/applications/net.veltrona.Talvoris.desktop")
set(icon "${PREFIX}/${DATADIR}/icons/hicolor/64x64/apps/net.veltrona.Talvoris.png")
set(manPage "${PREFIX}/${MANDIR}/man1/talvoris.1")
set(metainfo "${PREFIX}/${DATADIR}/metainfo/net.veltrona.Talvoris.metainfo.xml")
set(unit "${PREFIX}/lib/systemd/user/talvoris.service")
foreach(path IN ITEMS "${program}" "${entry}" "${icon}" "${manPage}" "${metainfo}" "${unit}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
if(IS_DIRECTORY "${program}")
  message(FATAL_ERROR "${program} is a folder")
endif()
execute_process(COMMAND test -x "${program}" RESULT_VARIABLE notExecutable)
if(notExecutable)
  message(FATAL_ERROR "${program} is not executable")
endif()

file(STRINGS "${entry}" lines)
foreach(expected IN ITEMS "[Desktop Entry]" "Type=Application" "Name=Talvoris" "Exec=talvoris"
                          "Icon=net.veltrona.Talvoris" "Terminal=false")
  if(NOT expected IN_LIST lines)
    message(FATAL_ERROR "${entry} lacks the line '${expected}'")
  endif()
endforeach()

# The icon: each picture is a PNG of the size its folder says, and the
# scalable one is an SVG drawing.
foreach(size IN ITEMS 64 128 256)
  set(picture "${PREFIX}/${DATADIR}/icons/hicolor/${size}x${size}/apps/net.veltrona.Talvoris.png")
  if(NOT EXISTS "${picture}")
    message(FATAL_ERROR "not installed: ${picture}")
  endif()
  file(READ "${picture}" header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  string(SUBSTRING "${header}" 32 16 dimensions)
  math(EXPR hexSize "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hexSize "${hexSize}")
  string(LENGTH "${hexSize}" digits)
  math(EXPR padding "8 - ${digits}")
  string(REPEAT "0" ${padding} zeros)
  set(expected "${zeros}${hexSize}${zeros}${hexSize}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL expected)
    message(FATAL_ERROR "${picture} is not a ${size}x${size} PNG picture (${header})")
  endif()
endforeach()
set(drawing "${PREFIX}/${DATADIR}/icons/hicolor/scalable/apps/net.veltrona.Talvoris.svg")
if(NOT EXISTS "${drawing}")
  message(FATAL_ERROR "not installed: ${drawing}")
endif()
file(READ "${drawing}" svg)
if(NOT svg MATCHES "<svg[^>]*xmlns=\"http://www.w3.org/2000/svg\"[^>]*viewBox=")
  message(FATAL_ERROR "${drawing} is not a scalable SVG drawing")
endif()

# The software centre finds that icon by the name the metainfo gives it.
file(READ "${metainfo}" description)
if(NOT description MATCHES "<icon type=\"stock\">net.veltrona.Talvoris</icon>")
  message(FATAL_ERROR "${metainfo} does not name the icon net.veltrona.Talvoris")
endif()

# Both descriptions pass their validators (installed by scripts/deps.sh).
foreach(check IN ITEMS "desktop-file-validate;${entry}" "appstreamcli;validate;--no-net;${metainfo}")
  list(GET check 0 tool)
  find_program(tool_path_${tool} ${tool})
  set(tool_path "${tool_path_${tool}}")
  if(NOT tool_path)
    message(FATAL_ERROR "${tool} is not installed (bash scripts/deps.sh installs it)")
  endif()
  list(REMOVE_AT check 0)
  execute_process(COMMAND "${tool_path}" ${check} RESULT_VARIABLE invalid OUTPUT_VARIABLE report
    ERROR_VARIABLE report)
  if(invalid)
    message(FATAL_ERROR "${tool}: ${report}")
  endif()
endforeach()
# No D-Bus activation: a call to the bus name must not start a service.
file(GLOB_RECURSE activation "${PREFIX}/${DATADIR}/dbus-1/*")
if(activation)
  message(FATAL_ERROR "a D-Bus activation file is installed: ${activation}")
endif()
message(STATUS "installed: ${program}, ${entry}, ${icon}, ${manPage}, ${metainfo}, ${unit}")
