/* Added to the default script: on Windows the property list travels as the PIPL resource,
   so the section the plug-in's source declares for the Linux build is dropped. */
SECTIONS
{
  /DISCARD/ : { *(.pipl) }
}
INSERT AFTER .text;
