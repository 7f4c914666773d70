# Turns migrations/NNNN_name.sql into a C++ source holding {version, description, script}.
# Run as: cmake -DMIGRATIONS_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_migrations.cmake
# Scripts are written as byte arrays, so any content survives and no compiler limit on string
# literals applies.

file(GLOB files "${MIGRATIONS_DIR}/*.sql")
list(SORT files)
if(NOT files)
    message(FATAL_ERROR "No migration script in ${MIGRATIONS_DIR}")
endif()

set(arrays "")
set(entries "")
set(expected 1)
foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    if(NOT name MATCHES "^([0-9]+)_[A-Za-z0-9_]+\\.sql$")
        message(FATAL_ERROR "Migration file name must be NNNN_words.sql: ${name}")
    endif()
    string(REGEX REPLACE "^0+" "" version "${CMAKE_MATCH_1}")
    if(NOT version EQUAL expected)
        message(FATAL_ERROR "Migration ${name}: expected version ${expected}, found ${version}")
    endif()
    math(EXPR expected "${expected} + 1")

    file(STRINGS "${file}" first_line LIMIT_COUNT 1)
    if(NOT first_line MATCHES "^-- (.+)$")
        message(FATAL_ERROR "Migration ${name}: the first line must be '-- <description>'")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" description)
    string(REPLACE "\\" "\\\\" description "${description}")
    string(REPLACE "\"" "\\\"" description "${description}")

    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "// ${name}\nconst unsigned char kScript${version}[] = {\n    ${bytes}\n};\n\n")
    string(APPEND entries "        {${version}, \"${description}\", text(kScript${version}, sizeof kScript${version})},\n")
endforeach()

set(content "// Generated at build time from the migrations folder. Edit the .sql files, not this.
#include \"sql/migrations.h\"

namespace orbeka {
namespace {

std::string text(const unsigned char* bytes, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

${arrays}}  // namespace

std::vector<Migration> bundledMigrations() {
    return {
${entries}    };
}

}  // namespace orbeka
")

# Leave the file alone when nothing changed, so that an unrelated reconfigure rebuilds nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
    if(previous STREQUAL content)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
