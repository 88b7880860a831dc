package vandrel;

/** The kind of pattern that is mined: unordered sets or ordered patterns. */
public enum PatternKind {
  /** Sets of items whose events occur together, in any order within the window. */
  SET(0),
  /** Ordered patterns in which every item occurs at most once, in a fixed order in time. */
  PERMUTATION(JNIVand.PERMUTATIONS),
  /** Ordered patterns in which items may repeat, in a fixed order in time. */
  SEQUENCE(JNIVand.SEQUENCES);

  final int code;

  PatternKind(int code) {
    this.code = code;
  }

  /** Whether the order of a pattern's items is part of the pattern. */
  boolean ordered() {
    return this != SET;
  }
}
