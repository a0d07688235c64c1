/* The resource pack (zentrim.pack, written by the pack builder into the build folder, where
   this file is assembled) as the program's read-only section .qoxres. The program reads it in
   place through the two symbols; an allocated section stays in the file when it is stripped. */
    .section .qoxres, "a"
    .balign 16
    .globl zentrim_pack_begin
    .hidden zentrim_pack_begin
    .type zentrim_pack_begin, %object
zentrim_pack_begin:
    .incbin "zentrim.pack"
    .globl zentrim_pack_end
    .hidden zentrim_pack_end
    .type zentrim_pack_end, %object
zentrim_pack_end:
    .section .note.GNU-stack, "", %progbits
