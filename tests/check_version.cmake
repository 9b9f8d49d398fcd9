# Checks that the Windows program carries its version resource: the project's version,
# and the tool's title 画像データトリミング as its description, both as UTF-16 in the
# resource.
#   cmake -DPROGRAM=tessarune.exe -DVERSION=1.2 -P tests/check_version.cmake
file(READ "${PROGRAM}" program HEX)
# Each wanted text as the hex of its UTF-16LE bytes.
string(HEX "${VERSION}" version)
string(REGEX REPLACE "(..)" "\\100" version "${version}")
set(title "3b75cf50c730fc30bf30c830ea30df30f330b030")    # 画像データトリミング
foreach(want version title)
  string(FIND "${program}" "${${want}}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} has no ${want} in its version resource")
  endif()
endforeach()
foreach(key "FileDescription" "FileVersion" "ProductVersion")
  string(HEX "${key}" ascii)
  string(REGEX REPLACE "(..)" "\\100" utf16 "${ascii}")
  string(FIND "${program}" "${utf16}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} has no ${key} in its version resource")
  endif()
endforeach()
message(STATUS "${PROGRAM} carries its version resource")
