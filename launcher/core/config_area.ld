/* Places the launcher's config area (section .vxcfg) so that its file offset lies inside the
   customizer's search window, 8192 bytes at file offset 35328 (8A00h).

   The section goes right after the ELF headers and notes, before the dynamic symbol tables, the
   code and the data: what precedes it has a fixed size (about 3A0h bytes) that does not grow with
   the program. 9000h bytes of padding then put the block at about 93A0h, in the window as long as
   the headers stay below 19F4h bytes. The build checks the result on the linked file. */
SECTIONS
{
  .vxcfg :
  {
    . = . + 0x9000;
    KEEP(*(.vxcfg))
  }
}
INSERT BEFORE .gnu.hash;
