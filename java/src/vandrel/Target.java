package vandrel;

/** Which of the frequent patterns are reported. */
public enum Target {
  /** Every frequent pattern. */
  ALL(0),
  /** Closed patterns: no proper superpattern has the same support. */
  CLOSED(1),
  /** Maximal patterns: no proper superpattern is frequent. */
  MAXIMAL(2);

  final int code;

  Target(int code) {
    this.code = code;
  }
}
