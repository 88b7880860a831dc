package vandrel;

/** The search that mines the patterns. All variants find the same patterns; they differ in speed. */
public enum Search {
  /**
   * The repository search for sets and for closed or maximal ordered patterns (with the sorted
   * filter), the filter search for all frequent ordered patterns.
   */
  AUTO(JNIVand.AUTO),
  /** The basic search: supports counted on the full trains at every step. */
  BASIC(JNIVand.BASIC),
  /** The filter search: the trains are reduced to the windows in which the current pattern occurs. */
  FILTER(JNIVand.FILTER),
  /** The filter search with a repository of the closed or maximal patterns found so far. */
  REPOSITORY(JNIVand.REPOSITORY);

  final int code;

  Search(int code) {
    this.code = code;
  }
}
