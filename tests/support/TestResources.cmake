# The resources a test reads without a pack, as one folder, as the pack holds them
# (cmake -D FROM=<resources> -D MADE=<folder of made files> -D TO=<folder> -D STAMP=<file> -P):
# a link to each file of resources/, and to each language file and page the build made, which
# take the places of the hand-written ones. One folder, because a page loads its styles,
# scripts and pictures from beside it.
file(REMOVE_RECURSE ${TO})
file(MAKE_DIRECTORY ${TO})
file(GLOB shipped LIST_DIRECTORIES false ${FROM}/*)
file(GLOB made LIST_DIRECTORIES false ${MADE}/*.lng ${MADE}/*.htm)
foreach(file ${shipped} ${made})
  get_filename_component(name ${file} NAME)
  file(REMOVE ${TO}/${name})
  file(CREATE_LINK ${file} ${TO}/${name} SYMBOLIC)
endforeach()
file(TOUCH ${STAMP})
