# The resources of a test build (cmake -D FROM=<resources> -D TO=<folder> -D BOARD=<ini> -P):
# the shipped ones, with the test's board appended to the board list (processor.ini).
file(REMOVE_RECURSE ${TO})
file(MAKE_DIRECTORY ${TO})
file(GLOB files LIST_DIRECTORIES false ${FROM}/*)
file(COPY ${files} DESTINATION ${TO})
file(READ ${BOARD} board)
file(APPEND ${TO}/processor.ini "${board}")
