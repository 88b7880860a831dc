package vandrel;

/**
 * Receives the progress of a surrogate spectrum: how many of its surrogate data sets have been
 * mined. See {@link Vandrel#surrogateSpectrum(double[][], Options, ProgressListener)} for when
 * and on which thread it is called.
 */
@FunctionalInterface
public interface ProgressListener {
  /**
   * Reports progress.
   *
   * @param done surrogates mined so far; larger than in every earlier call of the same run
   * @param total surrogates to mine in the run
   */
  void progress(int done, int total);
}
