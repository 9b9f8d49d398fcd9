# Checks that the Windows program carries its application manifest: long paths, and
# Windows 10 and 11 as supported systems, and no code page of its own.
#   cmake -DPROGRAM=tessarune.exe -P tests/check_manifest.cmake
file(STRINGS "${PROGRAM}" manifest REGEX "longPathAware|supportedOS|activeCodePage")
foreach(want "<ws2:longPathAware>true</ws2:longPathAware>"
             "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"")
  string(FIND "${manifest}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} has no ${want} in its manifest: ${manifest}")
  endif()
endforeach()
string(FIND "${manifest}" "activeCodePage" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} sets a code page of its own: ${manifest}")
endif()
message(STATUS "${PROGRAM} carries its manifest")
