# Compresses poppler's data files (as the dependency build installs them, see cmake/deps) into one
# blob for the add-on to carry inside, each file on its own so that reading one inflates only it.
# Script mode, run at build time by src/pdf/CMakeLists.txt:
#
#   cmake -DDATA=<prefix>/share/pdfpages/poppler-data -DOUT=<folder> -P PdfpagesPopplerDataSet.cmake
#
# Writes OUT/PopplerDataSet.bin, the gzip streams one after another, and OUT/PopplerDataSetFiles.inc:
# the index (path relative to DATA, offset and size in the blob, size of the text), sorted by
# path, and the assembler statement that places the blob in the library's read-only data.

foreach(var DATA OUT)
  if(NOT ${var})
    message(FATAL_ERROR "PdfpagesPopplerDataSet.cmake: ${var} is not set")
  endif()
endforeach()

file(GLOB_RECURSE paths LIST_DIRECTORIES false RELATIVE "${DATA}" "${DATA}/*")
list(SORT paths)
if(NOT paths)
  message(FATAL_ERROR "${DATA} holds no poppler data files")
endif()

set(parts "${OUT}/parts")
file(REMOVE_RECURSE "${parts}")
file(MAKE_DIRECTORY "${parts}")
set(offset 0)
set(streams "")
set(index "")
set(number 0)
foreach(path IN LISTS paths)
  set(stream "${parts}/${number}.gz")
  file(ARCHIVE_CREATE OUTPUT "${stream}" PATHS "${DATA}/${path}" FORMAT raw COMPRESSION GZip
       COMPRESSION_LEVEL 9)
  file(SIZE "${stream}" size)
  file(SIZE "${DATA}/${path}" text_size)
  list(APPEND streams "${stream}")
  string(APPEND index "    {\"${path}\", ${offset}, ${size}, ${text_size}},\n")
  math(EXPR offset "${offset} + ${size}")
  math(EXPR number "${number} + 1")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${streams} OUTPUT_FILE "${OUT}/PopplerDataSet.bin"
                RESULT_VARIABLE status)
file(SIZE "${OUT}/PopplerDataSet.bin" blob_size)
if(NOT status EQUAL 0 OR NOT blob_size EQUAL offset)
  message(FATAL_ERROR "PopplerDataSet.bin could not be written")
endif()
file(REMOVE_RECURSE "${parts}")

file(WRITE "${OUT}/PopplerDataSetFiles.inc"
  "// Made by cmake/PdfpagesPopplerDataSet.cmake from ${DATA}.\n"
  "__asm__(\".section .rodata.pdfpages_poppler_data, \\\"a\\\"\\n\"\n"
  "        \".globl pdfpagesPopplerDataBlob\\n\"\n"
  "        \".hidden pdfpagesPopplerDataBlob\\n\"\n"
  "        \"pdfpagesPopplerDataBlob:\\n\"\n"
  "        \".incbin \\\"${OUT}/PopplerDataSet.bin\\\"\\n\"\n"
  "        \".previous\\n\");\n"
  "\n"
  "constexpr std::size_t kPopplerDataBlobSize = ${offset};\n"
  "constexpr PopplerDataFile kPopplerDataFiles[] = {\n"
  "${index}"
  "};\n")
