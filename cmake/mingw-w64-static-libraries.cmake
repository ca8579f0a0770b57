# Included after every project() of a Windows build: the platform files have just set the
# library suffixes, and only static archives may be found.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
