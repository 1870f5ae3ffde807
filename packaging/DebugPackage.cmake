# Run by CPack after it has made the packages: completes ledgerhub-dbgsym, the .ddeb with the
# programs' symbols, as Debian's own debug packages are: md5sums of paths inside the package
# (CPack writes the paths of its staging folder), the source it comes from, and its
# documentation folder linking to the program's (copyright and changelog).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.ddeb$")
        continue()
    endif()
    set(tree ${package}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)

    file(READ ${tree}/DEBIAN/control control)
    string(REGEX MATCH "\nDepends: ([^ ]+) " depends "\n${control}")
    set(owner ${CMAKE_MATCH_1})
    file(WRITE ${tree}/DEBIAN/control "Source: ${owner}\n${control}")
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${owner} ${tree}/usr/share/doc/${owner}-dbgsym SYMBOLIC)

    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
    list(SORT files)
    set(md5sums "")
    foreach(file IN LISTS files)
        if(NOT IS_SYMLINK ${tree}/${file})
            file(MD5 ${tree}/${file} sum)
            string(APPEND md5sums "${sum}  ${file}\n")
        endif()
    endforeach()
    file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")

    execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${package}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
