# Build trees on one machine share its loopback and its host network, so the
# tests that listen on ports shift them by an amount derived from the tree's
# path: two trees running the same test at once do not take each other's
# datagrams. FAMILY_TEST_PORT_SHIFT is a multiple of 400 in 400..6000.
string(MD5 _family_tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_family_tree_hash}" 0 2 _family_tree_byte)
math(EXPR FAMILY_TEST_PORT_SHIFT "(0x${_family_tree_byte} % 15 + 1) * 400")
