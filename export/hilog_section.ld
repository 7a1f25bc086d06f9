/*
 * Places the log dictionary directly after the build-id note, in the first
 * read-only segment, at byte alignment so that nothing stands between the two,
 * and names the note for the code that reads the build-id word.
 */
SECTIONS
{
  PROVIDE_HIDDEN(__cam_build_id_note = ADDR(.note.gnu.build-id));
  _hilog_ : SUBALIGN(1)
  {
    KEEP(*(_hilog_))
  }
}
INSERT AFTER .note.gnu.build-id;
