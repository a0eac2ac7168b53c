/* Links poppler's code, where it is linked in statically, into one range of its own between two
   symbols, so that the failing allocator can tell an allocation made under a poppler frame
   (FailingAllocator.cpp). Added to the default linker script, before its .text. */
SECTIONS
{
  .text.poppler :
  {
    PROVIDE_HIDDEN(__pdfpages_poppler_text_start = .);
    *libpoppler-cpp.a:*(.text .text.*)
    *libpoppler.a:*(.text .text.*)
    PROVIDE_HIDDEN(__pdfpages_poppler_text_end = .);
  }
}
INSERT BEFORE .text;
