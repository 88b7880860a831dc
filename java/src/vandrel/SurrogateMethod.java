package vandrel;

/**
 * How a surrogate data set is derived from the data. Every method keeps the number of events of
 * each train and destroys the fine temporal coordination between trains. Times that a jitter
 * moves out of the surrogate window wrap around to its other end.
 */
public enum SurrogateMethod {
  /** The data themselves, unchanged; a spectrum from it is the data's own, mined once. */
  IDENTITY(0),
  /** Every event time drawn uniformly in the window. */
  UNIFORM(1),
  /** Every event moved by its own jitter. */
  DITHER(2),
  /** Every whole train moved by one jitter, keeping the intervals within the train. */
  SHIFT(3),
  /** Every event a jittered copy of an event drawn from all trains' pooled events. */
  KERNEL(4),
  /** The pooled event times dealt out to the trains at random, each with a jitter. */
  PERMUTE(5),
  /**
   * As {@link #PERMUTE} within consecutive blocks of the block length, so that every train keeps
   * its number of events in each block.
   */
  BLOCK_PERMUTE(6);

  final int code;

  SurrogateMethod(int code) {
    this.code = code;
  }
}
